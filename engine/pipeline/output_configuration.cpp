/*
 * Maps sink types to encoder kinds, and cuts, joins and masks the addresses of outputs.
 * SplitDestination and FullAddress work in opposite directions around the plus sign, and
 * LoggedDestination splits a text first so that each part gets its own mask. The functions share
 * no state.
 */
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
    // Unlisted sink types, negative ones included, share kind 7.
    default: return 7;
  }
}

std::wstring FullAddress(const OutputConfiguration& output) {
  if (output.streamName.empty()) return output.url;
  return output.url + L"+" + output.streamName;
}

std::wstring LoggedAddress(const OutputConfiguration& output) {
  std::string address = MaskUrl(winbase::ToNarrow(output.url));
  if (!output.streamName.empty()) address += "+" + MaskSecret(winbase::ToNarrow(output.streamName));
  return winbase::ToWide(address);
}

OutputConfiguration SplitDestination(const std::wstring& text) {
  // Without a plus sign, find gives npos and substr takes the whole text as the URL. The text
  // a+b+c becomes URL a and stream name b+c.
  const std::size_t plus = text.find(L'+');
  OutputConfiguration output;
  output.url = text.substr(0, plus);
  if (plus != std::wstring::npos) output.streamName = text.substr(plus + 1);
  return output;
}

std::wstring LoggedDestination(const std::wstring& destination) { return LoggedAddress(SplitDestination(destination)); }

std::wstring MaskedText(const std::wstring& text) { return winbase::ToWide(MaskSecret(winbase::ToNarrow(text))); }

EncoderGroupKey GroupKeyOf(const OutputConfiguration& output) {
  return {output.encoderKind, output.videoBitrate, output.audioBitrate, output.resizeWidth, output.resizeHeight};
}

}  // namespace engine
