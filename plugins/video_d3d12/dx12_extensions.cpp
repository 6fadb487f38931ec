#include "plugins/video_d3d12/dx12_extensions.h"

// 27 names (one empty name between two spaces is skipped). Names whose entry points only open the
// frame here (glBlitFramebufferEXT's) are reported as they stand.
const char* const kDx12ExtensionString =
    "GL_EXT_texture_rectangle GL_ARB_color_buffer_float GL_ARB_texture_non_power_of_two GL_EXT_framebuffer_object "
    "GL_ARB_framebuffer_sRGB GL_EXT_packed_depth_stencil  GL_ARB_texture_float GL_EXT_framebuffer_multisample "
    "GL_EXT_framebuffer_blit GL_ARB_texture_cube_map GL_ARB_seamless_cube_map GL_EXT_texture_mirror_clamp "
    "GL_EXT_texture_lod_bias GL_ARB_texture_compression GL_EXT_texture_compression_s3tc "
    "GL_EXT_texture_filter_anisotropic GL_ARB_shader_objects GL_ARB_shading_language_100 GL_ARB_vertex_shader "
    "GL_ARB_fragment_shader GL_ARB_vertex_buffer_object GL_ARB_texture_query_lod GL_ARB_half_float_pixel "
    "GL_ARB_uniform_buffer_object GL_ARB_compute_shader GL_ARB_shader_storage_buffer_object "
    "GL_ARB_shader_image_load_store";
