#include "engine/pipeline/output_configuration.h"

#include "common/log_mask.h"
#include "winbase/text.h"

namespace engine {

int EncoderKindForSinkType(int sinkType) {
  switch (sinkType) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 9:
    case 11:
    case 12: return 0;
    case 2: return 3;
    case 6:
    case 13: return 4;
    case 5:
    case 8:
    case 10:
    case 14: return 5;
    case 7: return 6;
    default: return 7;
  }
}

std::wstring FullAddress(const OutputConfiguration& output) {
  if (output.streamName.empty()) return output.url;
  return output.url + L"+" + output.streamName;
}

std::wstring LoggedAddress(const OutputConfiguration& output) {
  std::string address = MaskUrlQuery(winbase::ToNarrow(output.url));
  if (!output.streamName.empty()) address += "+" + MaskSecret(winbase::ToNarrow(output.streamName));
  return winbase::ToWide(address);
}

std::wstring LoggedDestination(const std::wstring& destination) {
  OutputConfiguration output;
  const std::size_t plus = destination.rfind(L'+');
  output.url = destination.substr(0, plus);
  if (plus != std::wstring::npos) output.streamName = destination.substr(plus + 1);
  return LoggedAddress(output);
}

std::wstring MaskedText(const std::wstring& text) { return winbase::ToWide(MaskSecret(winbase::ToNarrow(text))); }

EncoderGroupKey GroupKeyOf(const OutputConfiguration& output) {
  return {output.encoderKind, output.videoBitrate, output.audioBitrate, output.resizeWidth, output.resizeHeight};
}

}  // namespace engine
