#pragma once

// Shader texts of the batcher: the main shader that every built-in pipeline uses and the snapshot
// shader that copies a target into the screen texture. GLSL for OpenGL, one Metal program each for
// the Metal back end.

#include <string_view>

namespace orvale::plovek_gl::shaders {

inline constexpr std::string_view main_vertex = R"(#version 100
attribute vec3 position;
attribute vec2 texcoord;
attribute vec4 color0;
attribute vec4 normal;

varying lowp vec2 uv;
varying lowp vec4 color;

uniform mat4 Model;
uniform mat4 Projection;

void main() {
    gl_Position = Projection * Model * vec4(position, 1);
    color = color0 / 255.0;
    uv = texcoord;
}
)";

inline constexpr std::string_view main_fragment = R"(#version 100
varying lowp vec4 color;
varying lowp vec2 uv;

uniform sampler2D Texture;

void main() {
    gl_FragColor = color * texture2D(Texture, uv);
}
)";

// Model is applied before Projection here, unlike the GLSL text; both agree while Model is the
// identity.
inline constexpr std::string_view main_metal = R"(#include <metal_stdlib>
using namespace metal;

struct Uniforms
{
    float4x4 Model;
    float4x4 Projection;
};

struct Vertex
{
    float3 position    [[attribute(0)]];
    float2 texcoord    [[attribute(1)]];
    float4 color0      [[attribute(2)]];
};

struct RasterizerData
{
    float4 position [[position]];
    float4 color [[user(locn0)]];
    float2 uv [[user(locn1)]];
};

vertex RasterizerData vertexShader(Vertex v [[stage_in]], constant Uniforms& uniforms [[buffer(0)]])
{
    RasterizerData out;
    out.position = uniforms.Model * uniforms.Projection * float4(v.position, 1);
    out.color = v.color0 / 255.0;
    out.uv = v.texcoord;
    return out;
}

fragment float4 fragmentShader(RasterizerData in [[stage_in]], texture2d<float> tex [[texture(0)]], sampler texSmplr [[sampler(0)]])
{
    return in.color * tex.sample(texSmplr, in.uv);
}
)";

inline constexpr std::string_view snapshot_vertex = R"(#version 100
attribute vec2 position;
attribute vec2 texcoord;

varying lowp vec2 uv;

void main() {
    gl_Position = vec4(position, 0, 1);
    uv = texcoord;
}
)";

inline constexpr std::string_view snapshot_fragment = R"(#version 100
varying lowp vec2 uv;

uniform sampler2D Texture;

void main() {
    gl_FragColor = texture2D(Texture, uv);
}
)";

inline constexpr std::string_view snapshot_metal = R"(#include <metal_stdlib>
using namespace metal;

struct Vertex
{
    float2 position    [[attribute(0)]];
    float2 texcoord    [[attribute(1)]];
};

struct RasterizerData
{
    float4 position [[position]];
    float2 uv [[user(locn0)]];
};

vertex RasterizerData vertexShader(Vertex v [[stage_in]])
{
    RasterizerData out;
    out.position = float4(v.position, 0, 1);
    out.uv = v.texcoord;
    return out;
}

fragment float4 fragmentShader(RasterizerData in [[stage_in]], texture2d<float> tex [[texture(0)]], sampler texSmplr [[sampler(0)]])
{
    return tex.sample(texSmplr, in.uv);
}
)";

}  // namespace orvale::plovek_gl::shaders
