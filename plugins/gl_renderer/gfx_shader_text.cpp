// GLSL texts of the built-in programs. They are written here with plain line ends and handed out
// with CR LF, the form the renderer keeps its shader texts in.
#include "plugins/gl_renderer/gfx_shader_text.h"

#include <string>

namespace {

// Keeps the GLSL sources of the built-in programs and hands them out by id as NUL-terminated
// strings with CR LF line ends. The vertex and pixel heads are joined to the shader bodies by
// literal concatenation, giving one constant text per table entry. The first call of
// Gfx_ShaderText runs the whole table through WithCrLf into static strings, and later calls only
// look up the result. Vertex and pixel texts meet by the names of their varyings, so a varying
// renamed in one has to be renamed in each text paired with it.
#define KORV_VS_HEAD                                                                  \
    "#version 130\n"                                                                  \
    "invariant gl_Position;\n"                                                        \
    "in vec3 attribPos;\n"                                                            \
    "in vec2 attribUV;\n"                                                             \
    "in vec4 attribColor;\n"                                                          \
    "uniform mat4 mvp;\n"

// GLSL wants #version ahead of everything but comments and white space, so this head must open a
// text and a body must not add a second one. A vertex text paired with it has to write the three
// varyings under exactly these names; the line pair spells its coordinates VaryingTexCoordUv,
// which is why its pixel text brings its own declarations. lin and gam convert colour with a plain
// 2.2 power and leave alpha alone: lin turns 0.5 into about 0.218 and gam turns that back into
// 0.5. sat is overloaded, so it serves both single values and whole colours.
#define KORV_PS_HEAD                                                                  \
    "#version 130\n"                                                                  \
    "uniform sampler2D defaultTexture;\n"                                             \
    "in vec4 VaryingTexCoordPos;\n"                                                   \
    "in vec4 VaryingTexCoordUV;\n"                                                    \
    "in vec4 VaryingTexCoordColor;\n"                                                 \
    "vec4 sat(vec4 x) { return clamp(x, 0.0, 1.0); }\n"                               \
    "float sat(float x) { return clamp(x, 0.0, 1.0); }\n"                             \
    "vec4 lin(vec4 x) { return vec4(pow(x.rgb, vec3(2.2)), x.a); }\n"                 \
    "vec4 gam(vec4 x) { return vec4(pow(x.rgb, vec3(1.0 / 2.2)), x.a); }\n"

// Entries are found by position, so their order must follow the enumerators named above them. A
// lost comma would join two texts and shift all that follow, leaving a null pointer at the end.
// Every source line needs its \n, as the alpha-kill marker is a GLSL comment and would otherwise
// swallow the gl_FragColor line. In the CRY texts a red byte of 240 counts as -16, so it takes an
// intensity of 10 down to 0. Nibbles 12 and 7 add to 15 when saturating and to 3 when wrapping;
// writing n / 15.0 stores the byte 17n, whose high half is n again.
const char* const kTexts[kGfxText_Count] = {
    // kGfxText_DefaultVertex
    KORV_VS_HEAD
    "out vec4 VaryingTexCoordPos;\n"
    "out vec4 VaryingTexCoordUV;\n"
    "out vec4 VaryingTexCoordColor;\n"
    "void main() {\n"
    "    vec4 p = vec4(attribPos, 1.0);\n"
    "    gl_Position = mvp * p;\n"
    "    VaryingTexCoordPos = p;\n"
    "    VaryingTexCoordUV = vec4(attribUV, 0.0, 1.0);\n"
    "    VaryingTexCoordColor = attribColor;\n"
    "}\n",

    // kGfxText_DefaultPixel
    KORV_PS_HEAD
    "void main() {\n"
    "    vec4 texSample = texture(defaultTexture, VaryingTexCoordUV.xy);\n"
    "    vec4 o = sat(texSample * VaryingTexCoordColor);\n"
    "    //$pipeline_alpha_kill$:texSample.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_HdrPixel
    KORV_PS_HEAD
    "uniform vec4 hdrInfo;\n"
    "void main() {\n"
    "    vec4 s = lin(texture(defaultTexture, VaryingTexCoordUV.xy)) * VaryingTexCoordColor;\n"
    "    vec4 o = vec4(pow(s.rgb, vec3(hdrInfo.x)) * hdrInfo.y, s.a);\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_FontPixel: a distance-field glyph with an outline band in the secondary colour.
    KORV_PS_HEAD
    "uniform vec4 fontDrawData;\n"
    "uniform vec4 fontPriColor;\n"
    "uniform vec4 fontSecColor;\n"
    "void main() {\n"
    "    float t = texture(defaultTexture, VaryingTexCoordUV.xy).r;\n"
    "    float a1 = sat((t + fontDrawData.x) * fontDrawData.y);\n"
    "    float a2 = sat((t + fontDrawData.z) * fontDrawData.w);\n"
    "    vec3 rgb = mix(fontSecColor.rgb, fontPriColor.rgb, a1);\n"
    "    vec4 o = sat(vec4(rgb, max(a1, a2)) * VaryingTexCoordColor);\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_LineVertex: the colour carries the segment's end points, the coordinates the
    // clamp range along it.
    KORV_VS_HEAD
    "out vec4 VaryingTexCoordPos;\n"
    "out vec4 VaryingTexCoordUv;\n"
    "out vec4 VaryingTexCoordColor;\n"
    "void main() {\n"
    "    vec4 p = vec4(attribPos, 1.0);\n"
    "    gl_Position = mvp * p;\n"
    "    VaryingTexCoordPos = p;\n"
    "    VaryingTexCoordUv = vec4(attribUV, 0.0, 0.0);\n"
    "    VaryingTexCoordColor = attribColor;\n"
    "}\n",

    // kGfxText_LinePixel
    "#version 130\n"
    "in vec4 VaryingTexCoordPos;\n"
    "in vec4 VaryingTexCoordUv;\n"
    "in vec4 VaryingTexCoordColor;\n"
    "uniform vec4 lineDrawData;\n"
    "uniform vec4 lineMoreDrawData;\n"
    "uniform vec4 linePriColor;\n"
    "uniform vec4 lineSecColor;\n"
    "float sat(float x) { return clamp(x, 0.0, 1.0); }\n"
    "void main() {\n"
    "    vec2 p = VaryingTexCoordPos.xy;\n"
    "    vec2 a = VaryingTexCoordColor.xy;\n"
    "    vec2 b = VaryingTexCoordColor.zw;\n"
    "    vec2 d = b - a;\n"
    "    float l = max(dot(d, d), 0.0001);\n"
    "    vec2 q = a + d * clamp(dot(p - a, d) / l, VaryingTexCoordUv.x, VaryingTexCoordUv.y);\n"
    "    vec2 e = p - q;\n"
    "    float dist = sqrt(dot(e, e));\n"
    "    float f = 1.0 - sat((dist - lineDrawData.y) * lineDrawData.x);\n"
    "    float fc = sat((dist - lineDrawData.w) * lineDrawData.z);\n"
    "    vec4 c = mix(linePriColor, lineSecColor, fc);\n"
    "    float ds = length(p - lineMoreDrawData.xy);\n"
    "    float att = 1.0 - sat((ds + lineMoreDrawData.z) * lineMoreDrawData.w);\n"
    "    f = f * att * att;\n"
    "    vec4 o = vec4(c.rgb, c.a * f);\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_MirrorVertex
    KORV_VS_HEAD
    "out vec4 VaryingTexCoordPos;\n"
    "out vec4 VaryingTexCoordUV;\n"
    "out vec4 VaryingTexCoordUVX;\n"
    "out vec4 VaryingTexCoordColor;\n"
    "void main() {\n"
    "    vec4 p = vec4(attribPos, 1.0);\n"
    "    gl_Position = mvp * p;\n"
    "    VaryingTexCoordPos = p;\n"
    "    VaryingTexCoordUV = vec4(attribUV, 0.0, 1.0);\n"
    "    VaryingTexCoordUVX = vec4(0.5 - 0.9 * attribUV.x, 0.5 - 0.9 * attribUV.y, 0.0, 1.0);\n"
    "    VaryingTexCoordColor = attribColor;\n"
    "}\n",

    // kGfxText_MirrorPixel
    KORV_PS_HEAD
    "in vec4 VaryingTexCoordUVX;\n"
    "void main() {\n"
    "    vec4 s = 0.5 * lin(texture(defaultTexture, VaryingTexCoordUV.xy)) +\n"
    "             0.5 * lin(texture(defaultTexture, VaryingTexCoordUVX.xy));\n"
    "    vec4 o = sat(gam(s * VaryingTexCoordColor));\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_OutlineVertex: the colour is interpolated in HSV.
    KORV_VS_HEAD
    "out vec4 VaryingTexCoordPos;\n"
    "out vec4 VaryingTexCoordUV;\n"
    "out vec4 VaryingTexCoordColor;\n"
    "vec3 hsv(vec3 c) {\n"
    "    vec4 K = vec4(0.0, -1.0 / 3.0, 2.0 / 3.0, -1.0);\n"
    "    vec4 p = mix(vec4(c.bg, K.wz), vec4(c.gb, K.xy), step(c.b, c.g));\n"
    "    vec4 q = mix(vec4(p.xyw, c.r), vec4(c.r, p.yzx), step(p.x, c.r));\n"
    "    float d = q.x - min(q.w, q.y);\n"
    "    float e = 1.0e-10;\n"
    "    return vec3(abs(q.z + (q.w - q.y) / (6.0 * d + e)), d / (q.x + e), q.x);\n"
    "}\n"
    "void main() {\n"
    "    vec4 p = vec4(attribPos, 1.0);\n"
    "    gl_Position = mvp * p;\n"
    "    VaryingTexCoordPos = p;\n"
    "    VaryingTexCoordUV = vec4(attribUV, 0.0, 1.0);\n"
    "    VaryingTexCoordColor = vec4(hsv(attribColor.rgb), attribColor.a);\n"
    "}\n",

    // kGfxText_OutlinePixel: radial fall-off from a centre with a two-pixel scan-line ripple.
    KORV_PS_HEAD
    "uniform vec4 radOLDrawData;\n"
    "vec3 rgb(vec3 c) {\n"
    "    vec4 K = vec4(1.0, 2.0 / 3.0, 1.0 / 3.0, 3.0);\n"
    "    vec3 p = abs(fract(c.xxx + K.xyz) * 6.0 - K.www);\n"
    "    return c.z * mix(K.xxx, clamp(p - K.xxx, 0.0, 1.0), c.y);\n"
    "}\n"
    "void main() {\n"
    "    vec2 p = VaryingTexCoordPos.xy;\n"
    "    vec2 o = (p - radOLDrawData.xy) * 0.5;\n"
    "    o.x = o.x * (1.0 + 0.75 * sin(p.y * 3.1415926 * 0.5));\n"
    "    float f = sat(length(o) * radOLDrawData.z);\n"
    "    f = pow(1.0 - f, radOLDrawData.w);\n"
    "    vec4 colour = vec4(rgb(VaryingTexCoordColor.xyz), VaryingTexCoordColor.a);\n"
    "    vec4 s = texture(defaultTexture, VaryingTexCoordUV.xy) * colour * vec4(f, f, f, 1.0);\n"
    "    vec4 o2 = gam(sat(s));\n"
    "    //$pipeline_alpha_kill$:o2.a\n"
    "    gl_FragColor = o2;\n"
    "}\n",

    // kGfxText_EffectVertex: two rotated coordinate sets.
    KORV_VS_HEAD
    "uniform vec4 effData0;\n"
    "uniform vec4 effData2;\n"
    "out vec4 VaryingTexCoordPos;\n"
    "out vec4 VaryingTexCoordUV;\n"
    "out vec4 VaryingTexCoordUV2;\n"
    "out vec4 VaryingTexCoordColor;\n"
    "vec2 rot(vec2 uv, vec2 a, float ang) {\n"
    "    vec2 v = normalize(uv - a);\n"
    "    float c = cos(ang);\n"
    "    float s = sin(ang);\n"
    "    return a + vec2(c * v.x - s * v.y, s * v.x + c * v.y);\n"
    "}\n"
    "void main() {\n"
    "    vec4 p = vec4(attribPos, 1.0);\n"
    "    gl_Position = mvp * p;\n"
    "    VaryingTexCoordPos = p;\n"
    "    VaryingTexCoordUV = vec4(rot(attribUV + effData0.xy, effData2.xy + effData0.xy, effData2.z), 0.0, 1.0);\n"
    "    VaryingTexCoordUV2 = vec4(rot(attribUV + effData0.zw, effData2.xy + effData0.zw, effData2.w), 0.0, 1.0);\n"
    "    VaryingTexCoordColor = attribColor;\n"
    "}\n",

    // kGfxText_EffectPixel
    KORV_PS_HEAD
    "uniform sampler2D secTexture;\n"
    "uniform vec4 effData1;\n"
    "in vec4 VaryingTexCoordUV2;\n"
    "void main() {\n"
    "    vec2 uv1 = VaryingTexCoordUV.xy;\n"
    "    vec2 uv2 = VaryingTexCoordUV2.xy;\n"
    "    vec4 s1 = mix(texture(defaultTexture, uv1), texture(secTexture, uv1), effData1.z);\n"
    "    vec4 s2 = mix(texture(defaultTexture, uv2), texture(secTexture, uv2), effData1.w);\n"
    "    vec3 c = min(s1.rgb, s2.rgb);\n"
    "    c = pow(c, vec3(8.0));\n"
    "    c = clamp(c * 16.0, 0.0, 1.0);\n"
    "    vec4 o = vec4(c * VaryingTexCoordColor.rgb, VaryingTexCoordColor.a);\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_CirclePixel: a ring with wedges and two darkened gaps about the horizontal axis.
    KORV_PS_HEAD
    "uniform vec4 circleDrawData;\n"
    "uniform vec4 circleDrawData2;\n"
    "uniform vec4 circleDrawData3;\n"
    "uniform vec4 circleDrawData4;\n"
    "void main() {\n"
    "    vec4 C = circleDrawData;\n"
    "    vec4 C2 = circleDrawData2;\n"
    "    vec4 C3 = circleDrawData3;\n"
    "    vec4 C4 = circleDrawData4;\n"
    "    vec2 p = VaryingTexCoordPos.xy;\n"
    "    vec4 s = lin(texture(defaultTexture, VaryingTexCoordUV.xy)) * VaryingTexCoordColor;\n"
    "    float l = length(p - C.xy);\n"
    "    float ang = atan(p.y - C.y, p.x - C.x) + C4.x;\n"
    "    float wedge = pow(abs(-1.0 + mod(ang, C2.z) * C2.w * 2.0), 0.25);\n"
    "    float bias = C4.y * C2.w;\n"
    "    const float pi = 3.14159265358;\n"
    "    const float k = 360.0;\n"
    "    float m0 = max(sat((ang - bias) * k), sat((-ang - bias) * k));\n"
    "    float m1 = min(sat((ang + pi - bias) * k), sat((-ang + pi - bias) * k));\n"
    "    float mask = min(m0, m1);\n"
    "    float f = pow(sat((C.w - abs(l - C.z)) * C2.x), 0.25);\n"
    "    s = mix(C3, s, wedge * f);\n"
    "    s.a = s.a * f;\n"
    "    s.rgb = s.rgb * (0.1 + 0.9 * mask);\n"
    "    s.a = sat(s.a * (0.5 + 0.5 * mask) * 4.0) * C4.z;\n"
    "    vec4 o = gam(sat(s));\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_CryVertex: also hands on where the pixel lies in the target, for reading the
    // destination back.
    KORV_VS_HEAD
    "uniform vec4 clipSpaceToUvSpace;\n"
    "out vec4 VaryingTexCoordPos;\n"
    "out vec4 VaryingTexCoordUV;\n"
    "out vec4 VaryingTexCoordColor;\n"
    "out vec4 VaryingTexCoordScreenUV;\n"
    "void main() {\n"
    "    vec4 p = vec4(attribPos, 1.0);\n"
    "    vec4 pos = mvp * p;\n"
    "    gl_Position = pos;\n"
    "    VaryingTexCoordPos = p;\n"
    "    VaryingTexCoordUV = vec4(attribUV, 0.0, 1.0);\n"
    "    VaryingTexCoordColor = attribColor;\n"
    "    VaryingTexCoordScreenUV = vec4(pos.xy * clipSpaceToUvSpace.xy + clipSpaceToUvSpace.zw, 0.0, 1.0);\n"
    "}\n",

    // kGfxText_CryAddSatPixel: a CRY texel holds Y in red and the colour nibbles in the high
    // halves of green and blue. Channels are read back to bytes with rounding: a unorm byte
    // times 255 may land just below the integer.
    KORV_PS_HEAD
    "uniform sampler2D secTexture;\n"
    "in vec4 VaryingTexCoordScreenUV;\n"
    "int toByte(float v) { return int(v * 255.0 + 0.5); }\n"
    "int sbyte(int v) { return (v << 24) >> 24; }\n"
    "void main() {\n"
    "    vec4 src = texture(defaultTexture, VaryingTexCoordUV.xy) * VaryingTexCoordColor;\n"
    "    vec4 dst = texture(secTexture, VaryingTexCoordScreenUV.xy);\n"
    "    int sY = sbyte(toByte(src.r));\n"
    "    int sG = sbyte(toByte(src.g) >> 4);\n"
    "    int sB = sbyte(toByte(src.b) >> 4);\n"
    "    int dY = toByte(dst.r);\n"
    "    int dG = toByte(dst.g) >> 4;\n"
    "    int dB = toByte(dst.b) >> 4;\n"
    "    dB = clamp(dB + sB, 0, 15);\n"
    "    dG = clamp(dG + sG, 0, 15);\n"
    "    dY = clamp(dY + sY, 0, 255);\n"
    "    vec4 o = vec4(float(dY) / 255.0, float(dG) / 15.0, float(dB) / 15.0, src.a);\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_CryAddWrapPixel: the colour nibbles wrap modulo 16.
    KORV_PS_HEAD
    "uniform sampler2D secTexture;\n"
    "in vec4 VaryingTexCoordScreenUV;\n"
    "int toByte(float v) { return int(v * 255.0 + 0.5); }\n"
    "int sbyte(int v) { return (v << 24) >> 24; }\n"
    "void main() {\n"
    "    vec4 src = texture(defaultTexture, VaryingTexCoordUV.xy) * VaryingTexCoordColor;\n"
    "    vec4 dst = texture(secTexture, VaryingTexCoordScreenUV.xy);\n"
    "    int sY = sbyte(toByte(src.r));\n"
    "    int sG = toByte(src.g) >> 4;\n"
    "    int sB = toByte(src.b) >> 4;\n"
    "    int dY = toByte(dst.r);\n"
    "    int dG = toByte(dst.g) >> 4;\n"
    "    int dB = toByte(dst.b) >> 4;\n"
    "    dB = (dB + sB) & 15;\n"
    "    dG = (dG + sG) & 15;\n"
    "    dY = clamp(dY + sY, 0, 255);\n"
    "    vec4 o = vec4(float(dY) / 255.0, float(dG) / 15.0, float(dB) / 15.0, src.a);\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",

    // kGfxText_CryLookupPixel: the lookup texture is addressed by the CRY word's high byte
    // across and its intensity down.
    KORV_PS_HEAD
    "uniform sampler2D secTexture;\n"
    "int toByte(float v) { return int(v * 255.0 + 0.5); }\n"
    "void main() {\n"
    "    vec4 t = texture(defaultTexture, VaryingTexCoordUV.xy);\n"
    "    int y = toByte(t.r);\n"
    "    int g = toByte(t.g) >> 4;\n"
    "    int b = toByte(t.b) >> 4;\n"
    "    vec2 at = vec2(float(b | (g << 4)) / 255.0, float(y) / 255.0);\n"
    "    vec4 o = vec4(texture(secTexture, at).rgb, t.a);\n"
    "    //$pipeline_alpha_kill$:o.a\n"
    "    gl_FragColor = o;\n"
    "}\n",
};

// Copies the text in one pass and returns it as a new string, one character longer for each line
// feed: "a\nb\n" grows from 4 characters to 6. The input must be a non-null, NUL-terminated text
// with bare line feeds. One that already had CR LF would come out with two carriage returns per
// line, so the table entries must not contain \r.
std::string WithCrLf(const char* text) {
    std::string out;
    // The terminator is tested before anything is copied, so an empty text gives an empty string.
    // A NUL inside a text would end the copy there.
    for (const char* p = text; *p; ++p) {
        // The carriage return goes in first and the line feed follows from the next statement,
        // which gives the pair its right order. GLSL counts CR LF as a single line end, so line
        // numbers in compiler messages still match the table's texts.
        if (*p == '\n') out += '\r';
        out += *p;
    }
    return out;
}

}  // namespace

// Returns a pointer into storage owned by this function, which callers must neither free nor write
// to. The first call converts all the texts, whichever id it asks for, so it costs more than later
// ones, which do no copying. The length is optional and may be passed as null by callers that rely
// on the terminator.
const char* Gfx_ShaderText(EGfxShaderText id, u32* lengthWithNul) {
    // The strings live until the program's static objects are destroyed and are not touched once
    // built, so pointers from earlier calls stay valid. Changing or reassigning an element later
    // would break that, because c_str() pointers do not survive a modification of their string.
    static std::string texts[kGfxText_Count];
    static bool made = false;
    if (!made) {
        // Each entry is read up to its terminator, so the table needs a real text for every id
        // below kGfxText_Count. An enumerator added without its text would leave a null pointer
        // here.
        for (int i = 0; i < kGfxText_Count; ++i) texts[i] = WithCrLf(kTexts[i]);
        // Set only after the loop has finished. If an allocation throws midway, the flag stays
        // false and the next call builds all the strings again from the first.
        made = true;
    }
    // kGfxText_Count is the number of texts and not an id, so it is refused along with everything
    // above it. The lower bound catches negative values cast to the enum. The test has to come
    // before the indexing below.
    if (id < 0 || id >= kGfxText_Count) {
        // Zero cannot be mistaken for an empty text, because a valid id reports at least 1 for the
        // terminator. A caller can therefore detect a bad id from either the length or the null
        // pointer.
        if (lengthWithNul) *lengthWithNul = 0;
        return nullptr;
    }
    // size() leaves the terminator out, hence the added 1. The count is taken after conversion and
    // so includes the carriage returns: a source of "a\n" is stored as 3 characters and reported
    // as 4. Code that needs the characters alone has to subtract 1.
    if (lengthWithNul) *lengthWithNul = (u32)texts[id].size() + 1;
    // c_str() guarantees the closing NUL, so exactly the reported number of bytes can be read from
    // this pointer, terminator included.
    return texts[id].c_str();
}
