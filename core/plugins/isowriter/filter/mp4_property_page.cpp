/*
 * Shows the MP4 writer's settings in a dialog and writes them back through the filter's ICodecAPI.
 * OnConnect has to come first: it stores that interface and whether the filter is the broadcast
 * writer, which decides the mode list, the mode numbering and the pair of timecode properties
 * used. OnActivate then fills the controls from the filter, and OnApplyChanges sends them back,
 * the mux mode first. Both go through ShowMuxMode to split a mode value into the list selection
 * and two check boxes. Properties are found by name in kMP4WriterProperties.
 */
#include "core/plugins/isowriter/filter/mp4_property_page.h"

#include "core/plugins/isowriter/filter/mp4_interfaces.h"
#include "core/plugins/isowriter/filter/mp4_properties.h"
#include "strmbase/page_support.h"

namespace {

// The broadcast writer's list starts at mux mode 6.
constexpr LONG kBroadcastModeBase = 6;
// Both flags lie above the low byte, which holds the mode number, so they can be ORed onto any
// mode: mode 6 with small files is 0x106.
constexpr LONG kSmallFilesFlag = 0x100;
constexpr LONG kMoovInAdvanceFlag = 0x200;

// The position in the list is the mux mode itself, from 0 for Auto to 5 for PSP, so entries must
// not be reordered.
constexpr const wchar_t* kMuxerModes[] = {L"Auto (File Extention)", L"MOV",      L"3GP",
                                          L"MP4 standard",          L"MP4 iPod", L"MP4 PSP"};
// The position plus kBroadcastModeBase is the mux mode: 6, 7 and 8.
constexpr const wchar_t* kBroadcastModes[] = {L"XDCAM MOV", L"IMX D-10 MOV", L"GENERIC MPEG-2 MOV"};

// BS_AUTOCHECKBOX makes a box toggle itself on a click, so the page needs no click handling and
// just reads the state on apply.
constexpr DWORD kCheckBox = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kNumberEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;

// Positions and sizes are in dialog units, which scale with the font. Labels have the id -1
// because no code addresses them; the other ids are those the page reads and fills.
ui::DialogTemplate MainTemplate() {
  return {L"",
          158,
          136,
          WS_CHILD,
          0,
          L"MS Shell Dlg",
          8,
          {{-1, WC_STATICW, L"Mode:", 7, 9, 30, 8},
           {kMp4ModeList, WC_COMBOBOXW, L"", 40, 7, 111, 100,
            WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST},
           {kMp4SmallFiles, WC_BUTTONW, L"Small Files", 7, 25, 70, 10, kCheckBox},
           {kMp4MoovInAdvance, WC_BUTTONW, L"MOOV in advance", 80, 25, 72, 10, kCheckBox},
           {kMp4WriteTimecodeTrack, WC_BUTTONW, L"Write Timecode Track", 7, 38, 90, 10, kCheckBox},
           {kMp4FastStart, WC_BUTTONW, L"Fast Start", 100, 38, 52, 10, kCheckBox},
           {-1, WC_STATICW, L"First Timecode Value:", 7, 56, 80, 8},
           {kMp4FirstTimecode, WC_EDITW, L"", 90, 54, 61, 14, kNumberEdit},
           {-1, WC_STATICW, L"Advance Duration:", 7, 74, 80, 8},
           {kMp4AdvanceDuration, WC_EDITW, L"", 90, 72, 61, 14, kNumberEdit},
           {-1, WC_STATICW, L"Max Video Frame Size:", 7, 92, 80, 8},
           {kMp4MaxVideoFrameSize, WC_EDITW, L"", 90, 90, 61, 14, kNumberEdit},
           {-1, WC_STATICW, L"Segment Duration:", 7, 110, 80, 8},
           {kMp4SegmentDuration, WC_EDITW, L"", 90, 108, 61, 14, kNumberEdit}}};
}

GUID Property(const wchar_t* name) { return PropertyIdOf(kMP4WriterProperties, name); }

}  // namespace

CMP4SinkProperties::CMP4SinkProperties(IUnknown* outer)
    : CCommandDirtyPage(L"orvantis MP4 Muxer property page", outer, MainTemplate(), L"Main") {}

// The result pointer is written without a check, so the caller must pass a valid one.
CUnknown* CMP4SinkProperties::CreateInstance(IUnknown* outer, HRESULT* result) {
  *result = S_OK;
  return new CMP4SinkProperties(outer);
}

// Fails with E_NOINTERFACE on a filter without IMP4MuxInternal, so the page connects only to this
// writer's classes. That interface is needed for one question and is released on return; only
// ICodecAPI is held until OnDisconnect.
HRESULT CMP4SinkProperties::OnConnect(IUnknown* object) {
  if (!object) return E_POINTER;
  CComPtr<IMP4MuxInternal> internal;
  if (FAILED(object->QueryInterface(IID_IMP4MuxInternal, reinterpret_cast<void**>(&internal))) || !internal) {
    return E_NOINTERFACE;
  }
  // The answer "no" is S_FALSE, which is a success code too, so SUCCEEDED() would take every
  // writer for the broadcast one.
  m_broadcast = internal->IsBroadcastWriter() == S_OK;
  return QueryPageInterface(object, &m_codecApi);
}

// A call without a connection, such as a second disconnect, gives E_UNEXPECTED.
HRESULT CMP4SinkProperties::OnDisconnect() {
  if (!m_codecApi) return E_UNEXPECTED;
  m_codecApi.Release();
  return S_OK;
}

void CMP4SinkProperties::ShowMuxMode(LONG mode) {
  LONG index = mode & 0xFF;
  // On the broadcast writer 0x207 has mode number 7, so index 1 (IMX D-10 MOV) is selected and
  // MOOV in advance is ticked. A number below 6 has no entry there and shows the first one instead
  // of a negative index.
  if (m_broadcast) index = index < kBroadcastModeBase ? 0 : index - kBroadcastModeBase;
  SendDlgItemMessageW(m_Dlg, kMp4ModeList, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  CheckDlgButton(m_Dlg, kMp4SmallFiles, (mode & kSmallFilesFlag) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(m_Dlg, kMp4MoovInAdvance, (mode & kMoovInAdvanceFlag) ? BST_CHECKED : BST_UNCHECKED);
}

HRESULT CMP4SinkProperties::OnActivate() {
  // Emptied first, as the page can be activated more than once and the entries would otherwise
  // pile up.
  SendDlgItemMessageW(m_Dlg, kMp4ModeList, CB_RESETCONTENT, 0, 0);
  if (m_broadcast) {
    for (const wchar_t* mode : kBroadcastModes) {
      SendDlgItemMessageW(m_Dlg, kMp4ModeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
    }
  } else {
    for (const wchar_t* mode : kMuxerModes) {
      SendDlgItemMessageW(m_Dlg, kMp4ModeList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mode));
    }
  }
  // Has to follow the filling of the list: CB_SETCURSEL can only select an entry that is already
  // there.
  ShowMuxMode(static_cast<LONG>(ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerMuxType"))));
  LONGLONG firstTimecode = 0;
  bool timecodeTrack = false;
  // One check box and one edit field serve both kinds of writer, but stand for different
  // properties. OnApplyChanges must make the same choice, or it would write to properties that
  // were not shown.
  if (m_broadcast) {
    firstTimecode = ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerFirstTimecode"));
    timecodeTrack = ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerWriteTimecodeTrack")) != 0;
  } else {
    firstTimecode = ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerAMF0FirstTimecode"));
    // The AMF0 track setting is a number, not a boolean, and only values above 0 count as on.
    timecodeTrack = ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerAMF0TimecodeTrack")) > 0;
  }
  CheckDlgButton(m_Dlg, kMp4WriteTimecodeTrack, timecodeTrack ? BST_CHECKED : BST_UNCHECKED);
  const bool fastStart = ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerFastStart")) != 0;
  CheckDlgButton(m_Dlg, kMp4FastStart, fastStart ? BST_CHECKED : BST_UNCHECKED);
  // "%u": the first timecode is unsigned.
  SetDialogItemNumber(m_Dlg, kMp4FirstTimecode, static_cast<ULONG>(firstTimecode));
  SetDialogItemNumber(m_Dlg, kMp4AdvanceDuration,
                      static_cast<LONG>(ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerAdvanceDuration"))));
  SetDialogItemNumber(
      m_Dlg, kMp4MaxVideoFrameSize,
      static_cast<LONG>(ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerMaxVideoFrameSize"))));
  SetDialogItemNumber(m_Dlg, kMp4SegmentDuration,
                      ReadCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerSegmentDuration")));
  return S_OK;
}

// Only the result of the mode write is looked at. The other writes are each tried regardless of
// the ones before, and the method returns S_OK in any case.
HRESULT CMP4SinkProperties::OnApplyChanges() {
  LONG mode = static_cast<LONG>(SendDlgItemMessageW(m_Dlg, kMp4ModeList, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected. This must be caught before the base and the
  // flags are added: -1 + 6 would be 5, which is not a broadcast mode, and ORing flags into -1
  // changes nothing.
  if (mode < 0) mode = 0;
  // The reverse of ShowMuxMode: index 2 becomes 8, and with small files ticked 0x108.
  if (m_broadcast) mode += kBroadcastModeBase;
  if (IsDlgButtonChecked(m_Dlg, kMp4SmallFiles) == BST_CHECKED) mode |= kSmallFilesFlag;
  if (IsDlgButtonChecked(m_Dlg, kMp4MoovInAdvance) == BST_CHECKED) mode |= kMoovInAdvanceFlag;
  const GUID modeId = Property(L"PROPID_orvaMP4MuxerMuxType");
  if (FAILED(WriteCodecNumber(m_codecApi, modeId, VT_I4, mode))) {
    // Refused (while recording, say): show the mode the filter keeps.
    ShowMuxMode(static_cast<LONG>(ReadCodecNumber(m_codecApi, modeId)));
  }
  WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerFastStart"), VT_BOOL,
                   IsDlgButtonChecked(m_Dlg, kMp4FastStart) == BST_CHECKED);
  const ULONG firstTimecode = ParseUnsignedText(DialogItemText(m_Dlg, kMp4FirstTimecode));
  const bool timecodeTrack = IsDlgButtonChecked(m_Dlg, kMp4WriteTimecodeTrack) == BST_CHECKED;
  if (m_broadcast) {
    WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerWriteTimecodeTrack"), VT_BOOL, timecodeTrack);
    WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerFirstTimecode"), VT_UI4, firstTimecode);
  } else {
    // The AMF0 property takes a number, so the box is sent as 1 or 0 and not as a VARIANT boolean,
    // whose true is -1.
    WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerAMF0TimecodeTrack"), VT_I4, timecodeTrack ? 1 : 0);
    // VT_I4 is signed, so 4294967295 travels as -1; the ULONG cast in OnActivate turns it back
    // into the number the user typed.
    WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerAMF0FirstTimecode"), VT_I4,
                     static_cast<LONG>(firstTimecode));
  }
  WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerAdvanceDuration"), VT_I4,
                   ParseSignedText(DialogItemText(m_Dlg, kMp4AdvanceDuration)));
  WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerMaxVideoFrameSize"), VT_I4,
                   ParseSignedText(DialogItemText(m_Dlg, kMp4MaxVideoFrameSize)));
  WriteCodecNumber(m_codecApi, Property(L"PROPID_orvaMP4MuxerSegmentDuration"), VT_I8,
                   ParseInt64Text(DialogItemText(m_Dlg, kMp4SegmentDuration)));
  return S_OK;
}
