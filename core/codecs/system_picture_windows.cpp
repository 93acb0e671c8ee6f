// Decoding through the Windows Imaging Component: the decoder chosen by the stream's content,
// frame 0, the Fant scaler when the size changes, and a converter to premultiplied BGRA. The
// scaler and the converter pull from the decoder, so the display-size buffer is the only one.
#include "core/codecs/system_picture.hpp"

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/base/text.hpp"

namespace kovra {

namespace {

using Microsoft::WRL::ComPtr;

// COM for the call's thread, unless the thread has it already (in whichever mode).
class ComForCall {
 public:
  ComForCall() : started_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComForCall(const ComForCall&) = delete;
  ComForCall& operator=(const ComForCall&) = delete;
  ~ComForCall() {
    if (started_) CoUninitialize();
  }

 private:
  bool started_;
};

// The system's own words for a failed call: only for the imaging component itself missing. Any
// failure on the picture's bytes (empty, cut short, a decoder that gives up half-way) is the one
// unsupported-or-damaged text, never a bare "Invalid parameter." in the system's language.
std::string system_message(HRESULT result) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::u16string message;
  if (text != nullptr) {
    message.assign(reinterpret_cast<const char16_t*>(text), length);
    LocalFree(text);
  }
  while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' || message.back() == u' ')) {
    message.pop_back();
  }
  if (message.empty()) return unsupported_picture_text();
  return utf16_to_utf8_lossy(message);
}

std::expected<ComPtr<IWICBitmapFrameDecode>, std::string> first_frame(IWICImagingFactory& factory,
                                                                      std::span<const std::byte> bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return std::unexpected(unsupported_picture_text());
  ComPtr<IWICStream> stream;
  HRESULT result = factory.CreateStream(&stream);
  // The stream only reads: the cast is what its memory initialiser's signature asks for.
  auto* data = reinterpret_cast<BYTE*>(const_cast<std::byte*>(bytes.data()));
  if (SUCCEEDED(result)) result = stream->InitializeFromMemory(data, static_cast<DWORD>(bytes.size()));
  if (FAILED(result)) return std::unexpected(unsupported_picture_text());
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory.CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder))) {
    return std::unexpected(unsupported_picture_text());
  }
  ComPtr<IWICBitmapFrameDecode> frame;
  if (const HRESULT got = decoder->GetFrame(0, &frame); FAILED(got)) return std::unexpected(unsupported_picture_text());
  return frame;
}

std::expected<ComPtr<IWICBitmapSource>, std::string> scaled_source(IWICImagingFactory& factory,
                                                                   IWICBitmapFrameDecode& frame,
                                                                   const DisplaySize& shown) {
  if (std::fabs(shown.scale - 1.0) <= DBL_EPSILON) return ComPtr<IWICBitmapSource>(&frame);
  ComPtr<IWICBitmapScaler> scaler;
  HRESULT result = factory.CreateBitmapScaler(&scaler);
  if (SUCCEEDED(result)) result = scaler->Initialize(&frame, shown.width, shown.height, WICBitmapInterpolationModeFant);
  if (FAILED(result)) return std::unexpected(unsupported_picture_text());
  return ComPtr<IWICBitmapSource>(scaler);
}

std::expected<std::vector<std::uint8_t>, std::string> premultiplied_pixels(IWICImagingFactory& factory,
                                                                           IWICBitmapSource& source,
                                                                           const DisplaySize& shown) {
  ComPtr<IWICFormatConverter> converter;
  HRESULT result = factory.CreateFormatConverter(&converter);
  if (SUCCEEDED(result)) {
    result = converter->Initialize(&source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom);
  }
  const auto stride = static_cast<std::size_t>(shown.width) * 4;
  std::vector<std::uint8_t> pixels(stride * shown.height, 0);
  if (SUCCEEDED(result)) {
    result = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(pixels.size()), pixels.data());
  }
  if (FAILED(result)) return std::unexpected(unsupported_picture_text());
  return pixels;
}

}  // namespace

std::expected<PreviewImage, std::string> decode_with_system_imaging(std::span<const std::byte> bytes, ImageFit fit,
                                                                    std::uint32_t limit) {
  const ComForCall com;
  ComPtr<IWICImagingFactory> factory;
  if (const HRESULT made = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
      FAILED(made)) {
    return std::unexpected(system_message(made));
  }
  const auto frame = first_frame(*factory.Get(), bytes);
  if (!frame) return std::unexpected(frame.error());
  UINT width = 0;
  UINT height = 0;
  if (const HRESULT sized = (*frame)->GetSize(&width, &height); FAILED(sized)) return std::unexpected(unsupported_picture_text());
  const auto shown = preview_display_size(width, height, fit, limit);
  if (!shown) return std::unexpected(shown.error());
  const auto source = scaled_source(*factory.Get(), *frame->Get(), *shown);
  if (!source) return std::unexpected(source.error());
  auto pixels = premultiplied_pixels(*factory.Get(), *source->Get(), *shown);
  if (!pixels) return std::unexpected(pixels.error());
  return PreviewImage{std::move(*pixels), width, height, shown->width, shown->height};
}

}  // namespace kovra
