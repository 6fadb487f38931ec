#version 130
#extension GL_ARB_uniform_buffer_object : require
// A three-tap blur (1/4, 1/2, 1/4) along the direction the pass's block names.
uniform sampler2D source;
layout(std140) uniform BlurParams {
    vec4 texelSize;  // (w, h, 1/w, 1/h) of the pass's input
    vec4 direction;  // (1, 0) across, (0, 1) down
};
in vec2 uv;
void main() {
    vec2 step = direction.xy * texelSize.zw;
    gl_FragColor = 0.25 * texture(source, uv - step) + 0.5 * texture(source, uv) + 0.25 * texture(source, uv + step);
}
