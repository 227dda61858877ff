/*
 * Turns the element texts of a parsed profile into typed options that also record whether they
 * were set. Most readers share two helpers: LowerCleaned prepares a text for comparison with fixed
 * words, and Pieces cuts a list at its separators. The walk over device options visits an
 * element's children first and hands each name and text to SetDeviceOption, which picks the field
 * by name. Null texts are passed along on purpose, so callers can chain Child and ElementText
 * without testing each step.
 */
#include "engine/config/profile_values.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/debuglog.h"
#include "common/string_utils.h"
#include "engine/config/config_values.h"

namespace engine {
namespace {

// `text` must not be null, since std::string is built from it; the readers test for null before
// they come here.
std::wstring WideOf(const char* text) { return Utf8ToWide(std::string(text)); }

std::string LowerCleaned(const char* text, std::size_t limit) {
  // strnlen stops at `limit`, so the cut comes before the spaces are removed and spaces count
  // toward the limit.
  std::string copy(text, strnlen(text, limit));
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which UTF-8 bytes have where char is signed.
  for (char& c : copy) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return RemoveSpaces(copy);
}

// The pieces of `text` (cut to `limit`) between the separators, empty ones skipped.
std::vector<std::string> Pieces(const char* text, std::size_t limit, std::string_view separators) {
  const std::string_view whole(text, strnlen(text, limit));
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= whole.size()) {
    std::size_t end = whole.find_first_of(separators, start);
    if (end == std::string_view::npos) end = whole.size();
    if (end > start) pieces.emplace_back(whole.substr(start, end - start));
    // After the last piece `start` becomes size + 1, which ends the loop. "5;;7" gives "5" and
    // "7", and ";7" gives only "7", as its first piece.
    start = end + 1;
  }
  return pieces;
}

bool ParseXMLOptions(const TiXmlElement* element, PluginOptions& record, int context, int& depth) {
  // `depth` is shared by the whole walk and raised and lowered around each child, so it counts
  // nesting, not elements. The start element has depth 0, and one at depth 65 is refused together
  // with everything below it.
  if (depth > kDeviceOptionsDepthLimit) {
    orvaDbgLog(TRACE, 0, L"ParseXMLOptions: Error - Recursion depth exeeding limit %d", depth);
    return false;
  }
  if (!element) return true;
  for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
    ++depth;
    // The child's result is dropped on purpose of the loop: a refused branch is logged and its
    // siblings are still read. The return value therefore speaks for the start element alone.
    ParseXMLOptions(child, record, context, depth);
    --depth;
  }
  const char* text = ElementText(element);
  if (element->Value() && text) return SetDeviceOption(record, element->Value(), text, context);
  return true;
}

}  // namespace

const char* ElementText(const TiXmlElement* element) { return element ? element->GetText() : nullptr; }

const TiXmlElement* Child(const TiXmlElement* parent, const char* name) {
  return parent ? parent->FirstChildElement(name) : nullptr;
}

void ParseIntOption(IntOption& option, const char* text) {
  if (!text) {
    option.set = false;
    return;
  }
  // The cleaned copy serves only to recognise the two words; a number is read from the original
  // text.
  const std::string cleaned = LowerCleaned(text, std::strlen(text));
  if (cleaned == "false") {
    option.Set(0);
  } else if (cleaned == "true") {
    option.Set(1);
  } else {
    option.Set(ReadWholeNumber(WideOf(text)));
  }
}

void ParseStringOption(StringOption& option, const char* text) {
  if (!text) {
    option.set = false;
    return;
  }
  option.Set(WideOf(text));
}

void ParseBoolOption(BoolOption& option, const char* text) {
  // Cleared first, so an illegal text such as "2" leaves the option unset, even if it was set
  // before.
  option.set = false;
  if (!text) return;
  const std::string cleaned = LowerCleaned(text, kFlagTextLimit);
  if (cleaned == "true" || cleaned == "1") {
    option = {true, true};
  } else if (cleaned == "false" || cleaned == "0") {
    option = {true, false};
  } else {
    orvaDbgLogA(TRACE, 1, "Illegal Option Value: %s", cleaned.c_str());
  }
}

void ParseDoubleOption(DoubleOption& option, const char* text) {
  if (!text) {
    option.set = false;
    return;
  }
  option.Set(ReadRealNumber(WideOf(text)));
}

void ConvertOpt(IntOptionList& list, const char* text) {
  if (!text) return;
  orvaDbgLogA(TRACE, 9, "ConvertOpt: %s", std::string(text, strnlen(text, kListTextLimit)).c_str());
  // Entries are added behind those already in the list: "10,20;;30" appends three.
  for (const std::string& piece : Pieces(text, kListTextLimit, ",;")) {
    orvaDbgLogA(TRACE, 9, "ConvertOpt: . %s", piece.c_str());
    IntOption entry;
    entry.Set(ReadWholeNumber(WideOf(piece.c_str())));
    list.push_back(entry);
  }
}

KeyValueOption ParseKeyValueOption(const char* key, const char* value) {
  // A pair without a value comes back unset, while a value without a key is set with an empty key.
  if (!value) return {};
  return {true, key ? WideOf(key) : std::wstring(), WideOf(value)};
}

std::string RemoveSpaces(std::string_view text) {
  std::string result(text);
  std::erase(result, ' ');
  return result;
}

std::wstring RemoveSpaces(std::wstring_view text) {
  std::wstring result(text);
  std::erase(result, L' ');
  return result;
}

void ParseSplitInt(IntOption (&options)[2], const char* text) {
  if (!text) return;
  const std::vector<std::string> pieces = Pieces(text, kSplitTextLimit, ";");
  // A null text or a missing piece leaves the option as it was, unlike ParseIntOption, which
  // clears it on null. Pieces after the second are ignored.
  for (std::size_t i = 0; i < 2 && i < pieces.size(); ++i) ParseIntOption(options[i], pieces[i].c_str());
}

void ParseSplitDouble(DoubleOption (&options)[2], const char* text) {
  if (!text) return;
  const std::vector<std::string> pieces = Pieces(text, kSplitTextLimit, ";");
  for (std::size_t i = 0; i < 2 && i < pieces.size(); ++i) ParseDoubleOption(options[i], pieces[i].c_str());
}

bool ParseDeviceOptions(const TiXmlElement* element, PluginOptions& record, int context) {
  int depth = 0;
  return ParseXMLOptions(element, record, context, depth);
}

bool SetDeviceOption(PluginOptions& record, const char* name, const char* text, int context) {
  // `context` indexes the two video sources below, so other values must be turned away before
  // that.
  if (context != 0 && context != 1) {
    orvaDbgLog(TRACE, 0, L"ParseXMLOptions: Invalid context %d", context);
    return false;
  }
  VideoSourceOptions& source = record.capture.video[context];
  struct Key {
    const char* name;
    IntOption VideoSourceOptions::*field;
  };
  static constexpr Key kIntKeys[] = {
      {"display", &VideoSourceOptions::display},          {"source_mode", &VideoSourceOptions::sourceMode},
      {"left", &VideoSourceOptions::regionLeft},          {"top", &VideoSourceOptions::regionTop},
      {"right", &VideoSourceOptions::regionRight},        {"bottom", &VideoSourceOptions::regionBottom},
      {"handle_id", &VideoSourceOptions::windowHandleId}, {"size_mode", &VideoSourceOptions::sizeMode},
  };
  // Names are matched exactly, and an unknown one is skipped with true as the result. If a name
  // occurs twice, the later text replaces the earlier.
  for (const Key& key : kIntKeys) {
    if (std::strcmp(name, key.name) == 0) ParseIntOption(source.*key.field, text);
  }
  if (std::strcmp(name, "name") == 0) ParseStringOption(source.windowName, text);
  return true;
}

void ParseOptionList(const TiXmlElement* option, PluginOptions& record) {
  const TiXmlElement* key = Child(option, "key");
  const TiXmlElement* value = Child(option, "value");
  std::size_t dropped = 0;
  // The n-th key goes with the n-th value however the two are interleaved, and the shorter row
  // ends the loop.
  for (; key && value; key = key->NextSiblingElement("key"), value = value->NextSiblingElement("value")) {
    // The limit counts what the record already holds. The loop goes on past it only to count: 1030
    // pairs into an empty record give 6 dropped.
    if (record.options.size() >= kOptionPairLimit) {
      ++dropped;
      continue;
    }
    record.options.push_back(ParseKeyValueOption(ElementText(key), ElementText(value)));
  }
  if (dropped) {
    orvaDbgLog(TRACE, 1, L"XML: more than %d options, %d dropped", static_cast<int>(kOptionPairLimit),
               static_cast<int>(dropped));
  }
}

}  // namespace engine
