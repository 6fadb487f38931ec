#version 130
#extension GL_ARB_explicit_attrib_location : require
// Every pass of these effects draws one quad: position at attribute 0, coordinates at 1.
layout(location = 0) in vec3 inPos;
layout(location = 1) in vec2 inUV;
uniform mat4 mvp;
out vec2 uv;
void main() {
    gl_Position = mvp * vec4(inPos, 1.0);
    uv = inUV;
}
