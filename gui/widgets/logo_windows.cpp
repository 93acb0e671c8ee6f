// PNG decoding through the imaging component: the frame's size decides the scaled size, the
// Fant scaler makes it, and the converter hands the pixels over premultiplied, as AlphaBlend
// takes them. The caller has initialised COM on its thread (the window's start does).
#include "gui/widgets/logo.hpp"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

namespace kovra::gui {

namespace {

using Microsoft::WRL::ComPtr;

ComPtr<IWICBitmapFrameDecode> first_frame(IWICImagingFactory& factory, std::span<const std::uint8_t> png) {
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  // The stream only reads: the cast is what its memory initialiser's signature asks for.
  auto* bytes = const_cast<BYTE*>(png.data());
  if (FAILED(factory.CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(bytes, static_cast<DWORD>(png.size()))) ||
      FAILED(factory.CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame))) {
    return nullptr;
  }
  return frame;
}

ComPtr<IWICBitmapSource> scaled(IWICImagingFactory& factory, IWICBitmapFrameDecode& frame, const LogoSize& from,
                                const LogoSize& to) {
  if (from.width == to.width && from.height == to.height) return ComPtr<IWICBitmapSource>(&frame);
  ComPtr<IWICBitmapScaler> scaler;
  if (FAILED(factory.CreateBitmapScaler(&scaler)) ||
      FAILED(scaler->Initialize(&frame, static_cast<UINT>(to.width), static_cast<UINT>(to.height),
                                WICBitmapInterpolationModeFant))) {
    return nullptr;
  }
  return scaler;
}

}  // namespace

std::optional<LogoBitmap> decode_png_to_height(std::span<const std::uint8_t> png, std::int32_t height) {
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)))) {
    return std::nullopt;
  }
  const ComPtr<IWICBitmapFrameDecode> frame = first_frame(*factory.Get(), png);
  UINT width = 0;
  UINT rows = 0;
  if (frame == nullptr || FAILED(frame->GetSize(&width, &rows))) return std::nullopt;
  const LogoSize from{static_cast<std::int32_t>(width), static_cast<std::int32_t>(rows)};
  const auto to = logo_size_at_height(from, height);
  if (!to) return std::nullopt;
  const ComPtr<IWICBitmapSource> source = scaled(*factory.Get(), *frame.Get(), from, *to);
  ComPtr<IWICBitmapSource> premultiplied;
  if (source == nullptr || FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppPBGRA, source.Get(), &premultiplied))) {
    return std::nullopt;
  }
  LogoBitmap bitmap{to->width, to->height, {}};
  const auto stride = static_cast<UINT>(to->width) * 4;
  bitmap.pixels.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(to->height));
  if (FAILED(premultiplied->CopyPixels(nullptr, stride, static_cast<UINT>(bitmap.pixels.size()), bitmap.pixels.data()))) {
    return std::nullopt;
  }
  return bitmap;
}

}  // namespace kovra::gui
