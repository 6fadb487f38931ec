// Descriptor heaps, upload pages and subresource copies; texture upload, views and samplers.
#include <cstring>

#include "plugins/video_d3d12/gl_layer/gl_device.h"
#include "plugins/video_d3d12/gl_layer/gl_texture.h"

// Builds the plain D3D12 descriptions the GL layer needs and moves texture data from CPU copies
// into GPU resources. Uploading starts from a dirty texture: it gets a view slot, its resource is
// reused or created, and its levels are written into an upload page of the current frame slot. The
// copies are only recorded on the context's command list, so the page has to outlive the call.
// Barriers around the copies bring the resource back to its shader-readable state before the view
// is written. Device calls go through the shared g_glDevice.
D3D12_BLEND_DESC Dx12_DefaultBlendDesc() {
    D3D12_BLEND_DESC d{};
    for (D3D12_RENDER_TARGET_BLEND_DESC& t : d.RenderTarget) {
        // Blending is off, so the factors have no effect, but the write mask must be set: left at
        // zero it would discard all colour output. IndependentBlendEnable stays FALSE, which makes
        // Direct3D read only the first target's entry.
        t = {FALSE, FALSE, D3D12_BLEND_ONE, D3D12_BLEND_ZERO, D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE, D3D12_BLEND_ZERO,
             D3D12_BLEND_OP_ADD, D3D12_LOGIC_OP_NOOP, D3D12_COLOR_WRITE_ENABLE_ALL};
    }
    return d;
}

D3D12_RASTERIZER_DESC Dx12_DefaultRasterizerDesc() {
    D3D12_RASTERIZER_DESC d{};
    d.FillMode = D3D12_FILL_MODE_SOLID;
    d.CullMode = D3D12_CULL_MODE_BACK;
    // Must be set explicitly, since the zeroed struct would turn depth clipping off. The other
    // zeroed fields mean clockwise front faces and no depth bias.
    d.DepthClipEnable = TRUE;
    d.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
    return d;
}

// Page property and memory pool have to stay UNKNOWN for the non-custom heap types; the two 1s are
// the node masks of a single-adapter device.
D3D12_HEAP_PROPERTIES Dx12_HeapProperties(D3D12_HEAP_TYPE type) {
    return {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
}

D3D12_RESOURCE_DESC Dx12_TextureResourceDesc(u32 width, u32 height, u32 levels, u32 format, u32 samples,
                                             D3D12_RESOURCE_FLAGS flags) {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = (UINT16)levels;
    desc.Format = (DXGI_FORMAT)format;
    desc.SampleDesc = {samples, 0};
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = flags;
    return desc;
}

// Holds only a pointer, so the bytes must stay alive until the pipeline state is created.
D3D12_SHADER_BYTECODE Dx12_ShaderBytecode(const void* bytes, size_t length) { return {bytes, length}; }

D3D12_RESOURCE_BARRIER Dx12_TransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                              D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER b{};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    // One barrier moves all mip levels together, so they must all be in the `before` state when it
    // executes.
    b.Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after};
    return b;
}

D3D12_DESCRIPTOR_RANGE Dx12_DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE type) {
    // Covers 16 consecutive registers from register 0 in space 0. APPEND places the range right
    // after the one before it, which is offset 0 for the first range of a table.
    return {type, 16, 0, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
}

// The range is referenced, not copied: it must still exist when the root signature is serialised.
// Dx12_RootSignatureDesc holds its parameter array the same way.
D3D12_ROOT_PARAMETER Dx12_RootParamTable(const D3D12_DESCRIPTOR_RANGE* range, D3D12_SHADER_VISIBILITY visibility) {
    D3D12_ROOT_PARAMETER p{};
    p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    p.DescriptorTable = {1, range};
    p.ShaderVisibility = visibility;
    return p;
}

D3D12_ROOT_PARAMETER Dx12_RootParamCbv(u32 shaderRegister, D3D12_SHADER_VISIBILITY visibility) {
    D3D12_ROOT_PARAMETER p{};
    p.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    p.Descriptor = {shaderRegister, 0};
    p.ShaderVisibility = visibility;
    return p;
}

D3D12_ROOT_SIGNATURE_DESC Dx12_RootSignatureDesc(u32 count, const D3D12_ROOT_PARAMETER* parameters) {
    // Without this flag, pipelines using the signature could not declare a vertex input layout.
    return {count, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
}

// Direct3D accepts a buffer only with these fixed values; just the width, in bytes, varies.
D3D12_RESOURCE_DESC Dx12_BufferResourceDesc(u64 width) {
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    d.Width = width;
    d.Height = 1;
    d.DepthOrArraySize = 1;
    d.MipLevels = 1;
    d.Format = DXGI_FORMAT_UNKNOWN;
    d.SampleDesc = {1, 0};
    d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    return d;
}

bool Dx12_AddDescriptorHeap(std::vector<TComRef<ID3D12DescriptorHeap>>& heaps, u32 count,
                            D3D12_DESCRIPTOR_HEAP_TYPE type, D3D12_DESCRIPTOR_HEAP_FLAGS flags) {
    // Appended first so the create call can write straight into heaps.back(). The vector has
    // therefore grown by one entry even when the result is false.
    heaps.emplace_back();
    D3D12_DESCRIPTOR_HEAP_DESC d{};
    d.Type = type;
    d.NumDescriptors = count;
    d.Flags = flags;
    return SUCCEEDED(g_glDevice.device->CreateDescriptorHeap(&d, IID_PPV_ARGS(heaps.back().Put())));
}

// Finds room for `size` bytes in the pages of the current frame slot and answers the page, with
// the position in `offset`. The caller owns one reference to the page and must release it. Null
// means no place was found.
ID3D12Resource* Dx12_AllocUploadSpace(u64* offset, CGLDeviceContext* context, u64 size) {
    auto makePage = [](u64 bytes) {
        const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_UPLOAD);
        const D3D12_RESOURCE_DESC desc = Dx12_BufferResourceDesc(bytes);
        ID3D12Resource* page = nullptr;
        // Resources on an upload heap must be created in GENERIC_READ and stay there. `page`
        // starts as null, so a failed creation hands on an empty reference.
        g_glDevice.device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                   D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&page));
        return TGLRef<GLUnknown>(page);
    };
    std::vector<SUploadPage>& pages = context->uploadPages[context->frameSlot];
    const s32 index = Gl_PlaceUpload(pages, size, offset, makePage);
    if (index < 0) return nullptr;
    auto* page = static_cast<ID3D12Resource*>(pages[(size_t)index].resource.Get());
    page->AddRef();
    return page;
}

// Writes one subresource into the mapped page and records its copy to the destination. The result
// is `requiredSize`, or 0 when a check or the mapping fails and nothing was recorded;
// Dx12_UploadTexture adds it to its running offset.
u64 Dx12_UpdateSubresource(ID3D12GraphicsCommandList* list, ID3D12Resource* destination, ID3D12Resource* page,
                           u32 subresource, u64 requiredSize, const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& layout,
                           u32 rowCount, u64 rowSize, const D3D12_SUBRESOURCE_DATA& source) {
    const D3D12_RESOURCE_DESC pageDesc = page->GetDesc();
    const D3D12_RESOURCE_DESC destDesc = destination->GetDesc();
    // The page must be a buffer reaching past the end of the placed data, and a buffer destination
    // has only subresource 0.
    if (pageDesc.Dimension != D3D12_RESOURCE_DIMENSION_BUFFER || pageDesc.Width < requiredSize + layout.Offset ||
        (destDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && subresource != 0)) {
        return 0;
    }
    u8* mapped = nullptr;
    if (FAILED(page->Map(0, nullptr, reinterpret_cast<void**>(&mapped)))) return 0;
    for (u32 z = 0; z < layout.Footprint.Depth; ++z) {
        for (u32 y = 0; y < rowCount; ++y) {
            // Source and page have different strides, so rows are copied one by one. With a
            // rowSize of 100 and a RowPitch of 256, row 2 lands 512 bytes after layout.Offset and
            // the 156 padding bytes of each row stay untouched.
            std::memcpy(mapped + layout.Offset + (u64)z * layout.Footprint.RowPitch * rowCount +
                            (u64)y * layout.Footprint.RowPitch,
                        static_cast<const u8*>(source.pData) + (u64)z * source.SlicePitch + (u64)y * source.RowPitch,
                        (size_t)rowSize);
        }
    }
    page->Unmap(0, nullptr);
    if (destDesc.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
        // A buffer's footprint is a single row, so its width is the byte count to copy.
        list->CopyBufferRegion(destination, 0, page, layout.Offset, layout.Footprint.Width);
    } else {
        D3D12_TEXTURE_COPY_LOCATION dst{};
        dst.pResource = destination;
        dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        dst.SubresourceIndex = subresource;
        D3D12_TEXTURE_COPY_LOCATION src{};
        src.pResource = page;
        src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        src.PlacedFootprint = layout;
        list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    return requiredSize;
}

namespace {

// Formats in these two ranges store texels in 4x4 blocks, so the upload counts their rows and
// pitches in blocks. Values 85 to 93 between them count as uncompressed.
bool IsBlockCompressed(u32 format) { return (format >= 70 && format <= 84) || (format >= 94 && format <= 99); }

}  // namespace

// Brings the texture's resource and view up to date and answers whether it has a usable view. A
// texture that is clean or has no levels is left alone, and then the answer is just whether it
// already holds a slot.
bool Dx12_UploadTexture(CGLDeviceContext* context, CGLTexture* texture) {
    if (!texture->dirty || texture->levelCount == 0) return texture->viewSlot != kGLNoSlot;
    if (texture->viewSlot == kGLNoSlot) {
        u32 slot = 0;
        // The slot is taken once and kept, so later uploads rewrite the same descriptor. With no
        // slot free the texture stays dirty and the next call tries again.
        if (!context->freeViews.Take(&slot)) return false;
        texture->viewSlot = slot;
        texture->viewHandle = context->CpuHandle(context->cpuViewHeap.Get(), slot, context->viewIncrement).ptr;
        texture->owner = context;
    }
    // Attachments get no upload from CPU copies; only their view is written.
    if (!texture->attachment) {
        ID3D12Device* device = g_glDevice.device.Get();
        ID3D12GraphicsCommandList* list = context->list.Get();
        auto* resource = static_cast<ID3D12Resource*>(texture->resource.Get());
        if (resource && texture->realisedWidth == texture->width && texture->realisedHeight == texture->height &&
            texture->realisedFormat == texture->format) {
            // The resource was left shader-readable by its last upload and has to return to
            // COPY_DEST before it is written again.
            const D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(
                resource, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
            list->ResourceBarrier(1, &b);
        } else {
            texture->realisedWidth = texture->width;
            texture->realisedHeight = texture->height;
            texture->realisedFormat = texture->format;
            // Commands already recorded may still use the old resource, so it cannot be released
            // at once.
            context->DeferRelease(texture->resource);
            const D3D12_HEAP_PROPERTIES heap = Dx12_HeapProperties(D3D12_HEAP_TYPE_DEFAULT);
            const D3D12_RESOURCE_DESC desc = Dx12_TextureResourceDesc(texture->width, texture->height,
                                                                      texture->levelCount, texture->format, 1,
                                                                      D3D12_RESOURCE_FLAG_NONE);
            resource = nullptr;
            // Created directly in COPY_DEST, so this path needs no barrier and both paths reach
            // the copies in the same state.
            if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc,
                                                       D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                                                       IID_PPV_ARGS(&resource)))) {
                return false;
            }
            texture->resource = TGLRef<GLUnknown>(resource);
        }
        const D3D12_RESOURCE_DESC desc = resource->GetDesc();
        u64 total = 0;
        // Measures all levels together, padding included, so that a single allocation serves the
        // whole mip chain.
        device->GetCopyableFootprints(&desc, 0, texture->levelCount, 0, nullptr, nullptr, nullptr, &total);
        u64 offset = 0;
        ID3D12Resource* page = Dx12_AllocUploadSpace(&offset, context, total);
        if (!page) return false;
        const bool blocks = IsBlockCompressed(texture->format);
        for (u32 i = 0; i < texture->levelCount; ++i) {
            // A placed footprint must start at an aligned offset, and the previous level can end
            // anywhere.
            offset = Gl_AlignUp(offset, kGLUploadAlignment);
            D3D12_PLACED_SUBRESOURCE_FOOTPRINT layout{};
            UINT rows = 0;
            UINT64 rowSize = 0, required = 0;
            device->GetCopyableFootprints(&desc, i, 1, offset, &layout, &rows, &rowSize, &required);
            u32 units = 0, unitRows = 0;
            if (blocks) {
                // Rounds up to whole blocks. A 10x6 texture has 3 by 2 blocks at level 0; at level
                // 4 the shift gives 0, max makes it 1, and one block remains.
                units = (std::max(1u, texture->width >> i) + 3) / 4;
                unitRows = (std::max(1u, texture->height >> i) + 3) / 4;
            } else {
                // The source pitch follows the dimensions of the CPU data, which are kept apart
                // from the texture's own.
                units = std::max(1u, texture->dataWidth >> i);
                unitRows = std::max(1u, texture->dataHeight >> i);
            }
            D3D12_SUBRESOURCE_DATA data{};
            data.RowPitch = (LONG_PTR)units * texture->bytesPerUnit;
            data.SlicePitch = data.RowPitch * unitRows;
            data.pData = texture->levels[i].get();
            // A level without its CPU copy, one shorter than its rows, or one whose rows are narrower than
            // the device's (the three-channel formats keep 3 bytes a texel where the DXGI format has 4)
            // keeps what the resource holds: the copy would read past the level's bytes.
            if (!data.pData || (u64)data.SlicePitch > texture->levelSizes[i] || (u64)data.RowPitch < rowSize) continue;
            // A skipped level does not reach this line, so the next one reuses its space in the
            // page.
            offset += Dx12_UpdateSubresource(list, resource, page, i, required, layout, rows, rowSize, data);
        }
        const D3D12_RESOURCE_BARRIER b = Dx12_TransitionBarrier(resource, D3D12_RESOURCE_STATE_COPY_DEST,
                                                                D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        list->ResourceBarrier(1, &b);
        // Gives back the reference taken by Dx12_AllocUploadSpace; the frame slot's page list
        // still holds the page for the recorded copies.
        page->Release();
    }
    // Written after the upload because the resource may be new. The dirty flag is cleared last, so
    // the failing returns above leave it set.
    context->WriteTextureView(texture);
    texture->dirty = false;
    return true;
}

// Points the texture's descriptor at its mip copy when there is one, else at its own resource, and
// records the choice in viewOnMipCopy. The slot must already be assigned.
void CGLDeviceContext::WriteTextureView(CGLTexture* texture) {
    ID3D12Resource* target = static_cast<ID3D12Resource*>(texture->mipCopy ? texture->mipCopy.Get()
                                                                           : texture->resource.Get());
    texture->viewOnMipCopy = (bool)texture->mipCopy;
    D3D12_SHADER_RESOURCE_VIEW_DESC d{};
    d.Format = (DXGI_FORMAT)texture->format;
    d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // Multisampled textures have no mip chain, so their view carries no level count.
    if (texture->sampleCount > 1) {
        d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
    } else {
        d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        d.Texture2D.MipLevels = texture->levelCount;
    }
    D3D12_CPU_DESCRIPTOR_HANDLE handle{(SIZE_T)texture->viewHandle};
    g_glDevice.device->CreateShaderResourceView(target, &d, handle);
}

void CGLDeviceContext::WriteSampler(CGLSampler* sampler) {
    D3D12_SAMPLER_DESC d{};
    // Both key fields pack two 16-bit values. A `wraps` of 0x00020001 passes 1 to the U lookup and
    // 2 to the V lookup.
    d.Filter = (D3D12_FILTER)Gl_SamplerFilter(sampler->key.filters & 0xFFFF, sampler->key.filters >> 16);
    d.AddressU = (D3D12_TEXTURE_ADDRESS_MODE)Gl_AddressMode(sampler->key.wraps & 0xFFFF);
    d.AddressV = (D3D12_TEXTURE_ADDRESS_MODE)Gl_AddressMode(sampler->key.wraps >> 16);
    d.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    d.MipLODBias = sampler->key.lodBias;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    d.MinLOD = 0.0f;
    // Leaves the upper end of the mip range open, so the view's level count is the limit.
    d.MaxLOD = D3D12_FLOAT32_MAX;
    g_glDevice.device->CreateSampler(&d, CpuHandle(cpuSamplerHeap.Get(), sampler->slot, samplerIncrement));
}

CGLSampler* Dx12_GetSampler(CGLDeviceContext* context, CGLTexture* texture) { return context->GetSampler(texture); }
