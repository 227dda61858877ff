/*
 * Maps each kind of script step to the matching input call on the control with the step's id.
 */
#include "gallery_driver.h"

#include "ui/input.h"

namespace ui_test {

void PlayStepHeadless(HWND dialog, const ScriptStep& step) {
  HWND control = GetDlgItem(dialog, step.id);
  switch (step.kind) {
    case ScriptStep::kType: ui::input::Type(control, step.text); break;
    case ScriptStep::kClick: ui::input::Click(control); break;
    case ScriptStep::kChoose: ui::input::Choose(control, step.index); break;
    case ScriptStep::kClickListItem: ui::input::ClickListItem(control, step.index); break;
    case ScriptStep::kKey:
      // The key is meant for this control, so it takes the focus first, as it would under a user's
      // hands.
      ui::input::Focus(control);
      ui::input::Key(control, static_cast<WORD>(step.index));
      break;
  }
}

}  // namespace ui_test
