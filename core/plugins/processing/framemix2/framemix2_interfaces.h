// The video mixer's class ids, its placement interface IVideoPlacement and
// the ICodecAPI properties that move the inputs' rectangles.
#pragma once

#include "com/guidliteral.h"
#include "com/unknown.h"
#include "winbase/types.h"

inline constexpr CLSID CLSID_VideoComposer = com::GuidLiteral("{0ED06AB0-B2F3-421B-BA63-2E591C932802}");
inline constexpr CLSID CLSID_QualityProperties = com::GuidLiteral("{0EE02043-B157-4FE6-8AE5-039D655E45AC}");

inline constexpr GUID PROPID_orvaVMixLeft0 = com::GuidLiteral("{A0886B95-855E-4B75-B6AC-F870FDE3D4B5}");
inline constexpr GUID PROPID_orvaVMixLeft1 = com::GuidLiteral("{65B4D1C6-4DA4-458F-A386-A2974A184897}");
inline constexpr GUID PROPID_orvaVMixLeft2 = com::GuidLiteral("{65B4D1C6-4DA4-458F-A386-A2974A18489A}");
inline constexpr GUID PROPID_orvaVMixLeft3 = com::GuidLiteral("{65B4D1C6-4DA4-458F-A386-A2974A18489C}");
inline constexpr GUID PROPID_orvaVMixTop0 = com::GuidLiteral("{52F8C275-344F-49C0-9F91-E4D5F786AAE0}");
inline constexpr GUID PROPID_orvaVMixTop1 = com::GuidLiteral("{81CB1E09-882B-4727-A3B3-9634A8EE2F30}");
inline constexpr GUID PROPID_orvaVMixTop2 = com::GuidLiteral("{81CB1E09-882B-4727-A3B3-9634A8EE2F31}");
inline constexpr GUID PROPID_orvaVMixTop3 = com::GuidLiteral("{81CB1E09-882B-4727-A3B3-9634A8EE2F32}");

ORVA_INTERFACE(IVideoPlacement, "2140722A-9F1E-4AC7-8A81-CF77CA6DD683") : public IUnknown {
  // The size of the types the output offers from now on, and the limit of
  // the drawing; the placements stay where they are.
  virtual HRESULT SetOutputSize(LONG width, LONG height) = 0;
  virtual HRESULT GetOutputSize(LONG * width, LONG * height) = 0;
  // The output frame duration, 1 to 10,000,000 (100 ns units).
  virtual HRESULT SetAvgTimePerFrame(LONGLONG duration) = 0;
  virtual HRESULT GetAvgTimePerFrame(LONGLONG * duration) = 0;
  // The rectangle of input `index` (0 to 3) in output pixels, aligned to the
  // output's chroma grid; input pins up to `index` are created first.
  virtual HRESULT SetPlacement(LONG index, const RECT* rect) = 0;
  virtual HRESULT GetPlacement(LONG index, RECT * rect) = 0;
};
