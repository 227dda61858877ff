/*
 * Turns the members of one VARIANT into command arguments. AppendCommandArguments reads the
 * members of the outer object or list into a vector, and WriteArgument writes each value without
 * its name. A nested object goes through ReadMembers again and then through WriteObjectMembers and
 * WriteObjectMember, which call each other one level deeper each time. A member that cannot be
 * read or has no AMF3 form is skipped and the rest go on.
 */
#include "core/plugins/rtmppush/sink/command_arguments.h"

#include <string>
#include <vector>

#include "com/comptr.h"
#include "com/dispatch.h"
#include "core/plugins/rtmppush/sink/name_value_list.h"
#include "winbase/text.h"

namespace {

// Bounds against objects that enumerate without end or contain themselves.
constexpr int kMaxMembers = 65536;
// Counts the argument's own object as level 1: its members are written with depth 1, a member at
// depth 7 may still open level 8, and one at depth 8 opens nothing.
constexpr int kMaxObjectDepth = 8;

struct Member {
  std::string name;
  CComVariant value;
};

std::string Narrow(BSTR text) { return text ? winbase::ToNarrow(text) : std::string(); }

bool ReadScriptObject(IDispatch* object, std::vector<Member>* members) {
  CComPtr<IDispatchEx> script;
  if (!object || FAILED(object->QueryInterface(IID_IDispatchEx, reinterpret_cast<void**>(&script)))) return false;
  DISPID id = DISPID_STARTENUM;
  // The end of the enumeration is S_FALSE, a success code, so the test is for S_OK and not for
  // SUCCEEDED.
  while (members->size() < kMaxMembers && script->GetNextDispID(fdexEnumAll, id, &id) == S_OK) {
    BSTR name = nullptr;
    if (FAILED(script->GetMemberName(id, &name))) continue;
    Member member{Narrow(name), {}};
    SysFreeString(name);
    DISPPARAMS noArguments{nullptr, nullptr, 0, 0};
    if (FAILED(script->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &noArguments, &member.value, nullptr, nullptr)))
      continue;
    members->push_back(std::move(member));
  }
  return true;
}

bool ReadNameValueList(IUnknown* object, std::vector<Member>* members) {
  CComPtr<INameValueList> list;
  if (!object || FAILED(object->QueryInterface(IID_INameValueList, reinterpret_cast<void**>(&list)))) return false;
  LONG count = 0;
  // The object is a list all the same, so it counts as one without entries.
  if (FAILED(list->GetCount(&count))) return true;
  for (LONG index = 0; index < count && index < kMaxMembers; ++index) {
    BSTR name = nullptr;
    Member member;
    if (FAILED(list->GetEntry(index, &name, &member.value))) continue;
    member.name = Narrow(name);
    SysFreeString(name);
    members->push_back(std::move(member));
  }
  return true;
}

// The members of a script object or a name/value list; false for any other value.
bool ReadMembers(const VARIANT& value, std::vector<Member>* members) {
  // The type is matched exactly, so a by-reference VARIANT (VT_BYREF) has no members.
  if (value.vt == VT_DISPATCH) return ReadScriptObject(value.pdispVal, members);
  if (value.vt == VT_UNKNOWN) return ReadNameValueList(value.punkVal, members);
  return false;
}

// VT_I4 is the integer an Automation host passes: it is no less an integer than VT_INT.
bool IsInteger(const VARIANT& value) { return value.vt == VT_UI4 || value.vt == VT_INT || value.vt == VT_I4; }

LONGLONG IntegerOf(const VARIANT& value) {
  // Read unsigned and widened, so 4294967295 stays that number instead of becoming -1 and passing
  // the range check.
  if (value.vt == VT_UI4) return static_cast<LONGLONG>(value.ulVal);
  return value.vt == VT_I4 ? static_cast<LONGLONG>(value.lVal) : static_cast<LONGLONG>(value.intVal);
}

bool FitsAmf3Integer(LONGLONG value) { return value >= kAmf3IntegerMin && value <= kAmf3IntegerMax; }

void WriteObjectMembers(AmfWriter& writer, const std::vector<Member>& members, int depth);

// A member inside an object: its name and value, or nothing for a value without an AMF3 form.
void WriteObjectMember(AmfWriter& writer, const Member& member, int depth) {
  // Each branch writes the name only once it is sure to write a value, since a name alone would
  // make a decoder take the next name for its value.
  const VARIANT& value = member.value;
  std::vector<Member> nested;
  if (value.vt == VT_BSTR) {
    writer.WriteAmf3StringBody(member.name);
    writer.WriteAmf3String(Narrow(value.bstrVal), false);
  } else if (value.vt == VT_BOOL) {
    writer.WriteAmf3StringBody(member.name);
    writer.WriteAmf3Boolean(value.boolVal == VARIANT_TRUE, false);
  } else if (IsInteger(value)) {
    writer.WriteAmf3StringBody(member.name);
    const LONGLONG number = IntegerOf(value);
    if (FitsAmf3Integer(number)) {
      writer.WriteAmf3Integer(static_cast<std::int32_t>(number), true, false);
    } else {
      writer.WriteAmf3Double(static_cast<double>(number));
    }
  } else if (depth < kMaxObjectDepth && ReadMembers(value, &nested)) {
    writer.WriteAmf3StringBody(member.name);
    writer.WriteAmf3ObjectStart(2, false);
    WriteObjectMembers(writer, nested, depth + 1);
  }
}

void WriteObjectMembers(AmfWriter& writer, const std::vector<Member>& members, int depth) {
  for (const Member& member : members) WriteObjectMember(writer, member, depth);
  // Closes the object that the caller opened with WriteAmf3ObjectStart, also when no member was
  // written.
  writer.WriteAmf3ObjectEnd();
}

void WriteArgument(AmfWriter& writer, const VARIANT& value) {
  std::vector<Member> nested;
  if (value.vt == VT_BSTR) {
    writer.WriteAmf3String(Narrow(value.bstrVal), true);
  } else if (value.vt == VT_BOOL) {
    writer.WriteAmf3Boolean(value.boolVal == VARIANT_TRUE, true);
  } else if (IsInteger(value)) {
    const LONGLONG number = IntegerOf(value);
    // Unlike inside an object, an integer beyond the AMF3 range writes nothing, so later arguments
    // move up one place.
    if (FitsAmf3Integer(number)) writer.WriteAmf3Integer(static_cast<std::int32_t>(number), true, true);
  } else if (ReadMembers(value, &nested)) {
    writer.WriteAmf3ObjectStart(2, true);
    WriteObjectMembers(writer, nested, 1);
  }
}

}  // namespace

void AppendCommandArguments(AmfWriter& writer, const VARIANT* arguments) {
  std::vector<Member> members;
  if (!arguments || !ReadMembers(*arguments, &members)) return;
  for (const Member& member : members) WriteArgument(writer, member.value);
}
