// Shared enumerations, event types and alignment tables of the library.
#pragma once
#include <cstdint>
#include <functional>

#include "classes/component.h"

namespace dbv {

// How a caption or text is painted: with a light copy up-left and a dark copy down-right
// (raised), the other way round (recessed), with the dark copy only (shadow), or plain.
DBV_ENUM(TTextStyle, tsRaised, tsRecessed, tsShadow, tsNormal);
// What a grid column shows and edits.
DBV_ENUM(TkrGridColType, ctStandard, ctCheckBox, ctPickList, ctLookup, ctGraphic, ctMemo);
// The two looks of the button-face painter.
DBV_ENUM(TkrButtonStyle, bsWin32, bsWin16);
// How an image is placed in its control.
DBV_ENUM(TkrDrawStyle, dsNone, dsCenter, dsStretch);
// The About property every component publishes (not stored, no run-time effect).
DBV_ENUM(TkrAboutInfo, aiDBVantorComponents);

// Notifications of run-time dragging and resizing by the end user (Sender only).
using TComponentDragEvent = std::function<void(vcl::TObject* Sender)>;
using TComponentResizeEvent = std::function<void(vcl::TObject* Sender)>;

// Text-drawing and text-output alignment flags, indexed by vcl::TAlignment
// (taLeftJustify, taRightJustify, taCenter).
extern const uint16_t DrawTextAlignments[3];
extern const uint16_t SetTextAlignments[3];

}  // namespace dbv
