#version 130
uniform sampler2D source;
in vec2 uv;
void main() {
    gl_FragColor = texture(source, uv);
}
