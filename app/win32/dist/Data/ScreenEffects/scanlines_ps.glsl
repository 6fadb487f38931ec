#version 130
// Every second line of the emulated picture at half brightness.
uniform sampler2D source;
uniform vec4 screenSize;  // (w, h, 1/w, 1/h) of the emulated picture
in vec2 uv;
void main() {
    vec4 c = texture(source, uv);
    float line = floor(uv.y * screenSize.y);
    float k = mod(line, 2.0) >= 1.0 ? 0.5 : 1.0;
    gl_FragColor = vec4(c.rgb * k, c.a);
}
