// Choices: the check box (with a grayed state), the radio button, the group box and the
// radio group whose buttons come from its Items.
#pragma once
#include <string>
#include <vector>

#include "classes/lists.h"
#include "controls/controls.h"

namespace vcl {

DBV_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed);

// What check boxes and radio buttons share: the box or circle beside the caption, the focus
// rectangle round the caption, a click or Space acting through Toggle.
class TButtonControl : public TCustomControl {
    DBV_CLASS(TButtonControl, TCustomControl)
public:
    explicit TButtonControl(TComponent* AOwner);
    // Which side the caption lies on: taRightJustify (the default) puts the box left of it,
    // taLeftJustify right of it; taCenter is taken as taRightJustify.
    TAlignment GetAlignment() const { return alignment_; }
    void SetAlignment(TAlignment v);

protected:
    // The platform's drawing of the box or circle in state (0 unchecked, 1 checked, 2 grayed).
    void PaintButton(bool radio, int state);
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void KeyUp(uint16_t& Key, TShiftState Shift) override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void DoEnter() override;
    void DoExit() override;
    void WMGetDlgCode(TMessage& M) override;
    void CMTextChanged(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;
    bool pressed_ = false;

private:
    TAlignment alignment_ = taRightJustify;
    bool spaceDown_ = false;
};

// A box that is checked, unchecked or (with AllowGrayed) grayed. A user's click cycles
// unchecked -> checked -> grayed (when allowed) -> unchecked and runs OnClick; setting
// Checked or State from code does not.
class TCustomCheckBox : public TButtonControl {
    DBV_CLASS(TCustomCheckBox, TButtonControl)
public:
    explicit TCustomCheckBox(TComponent* AOwner);
    bool GetChecked() const { return state_ == cbChecked; }
    void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
    TCheckBoxState GetState() const { return state_; }
    void SetState(TCheckBoxState v);
    bool GetAllowGrayed() const { return allowGrayed_; }
    void SetAllowGrayed(bool v) { allowGrayed_ = v; }

protected:
    // The next state of a click.
    virtual void Toggle();
    void Click() override;
    void Paint() override;

private:
    TCheckBoxState state_ = cbUnchecked;
    bool allowGrayed_ = false;
};

class TCheckBox : public TCustomCheckBox {
    DBV_CLASS(TCheckBox, TCustomCheckBox)
public:
    explicit TCheckBox(TComponent* AOwner) : TCustomCheckBox(AOwner) {}
};

// A button of a set: checking it unchecks the other radio buttons of the same parent. The
// arrow keys move to the next button of the set and check it.
class TRadioButton : public TButtonControl {
    DBV_CLASS(TRadioButton, TButtonControl)
public:
    explicit TRadioButton(TComponent* AOwner);
    bool GetChecked() const { return checked_; }
    void SetChecked(bool v);

protected:
    void Click() override;
    void Paint() override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    // The arrows stay in the set instead of moving the focus through the form.
    void WMGetDlgCode(TMessage& M) override;

private:
    bool checked_ = false;
};

// A frame with a caption round a group of controls.
class TCustomGroupBox : public TCustomControl {
    DBV_CLASS(TCustomGroupBox, TCustomControl)
public:
    explicit TCustomGroupBox(TComponent* AOwner);

protected:
    void AdjustClientRect(TRect& Rect) override;
    void Paint() override;
    void CMTextChanged(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;
};

class TGroupBox : public TCustomGroupBox {
    DBV_CLASS(TGroupBox, TCustomGroupBox)
public:
    explicit TGroupBox(TComponent* AOwner) : TCustomGroupBox(AOwner) {}
};

// A group box whose radio buttons are made from Items and laid out in Columns (filled top to
// bottom, then left to right). A user's click on a button asks CanModify, then sets ItemIndex,
// then runs Click (OnClick). Setting ItemIndex from code checks the button without a click;
// -1 leaves none checked. Keys typed on a button reach the group's KeyPress.
class TCustomRadioGroup : public TCustomGroupBox {
    DBV_CLASS(TCustomRadioGroup, TCustomGroupBox)
public:
    explicit TCustomRadioGroup(TComponent* AOwner);
    ~TCustomRadioGroup() override;

    TStrings* GetItems() const { return items_; }
    void SetItems(TStrings* v) { items_->Assign(v); }
    int GetItemIndex() const { return itemIndex_; }
    void SetItemIndex(int v);
    int GetColumns() const { return columns_; }
    // 1..16.
    void SetColumns(int v);
    // The generated button of item Index.
    TRadioButton* Buttons(int Index) const;
    int ButtonCount() const { return int(buttons_.size()); }
    void Loaded() override;
    void GetChildren(const TGetChildProc& Proc, TComponent* Root) override;

protected:
    friend class TGroupButton;
    // Whether a user's click may change the choice (true here).
    virtual bool CanModify();
    // Hands a key typed on a button to the group.
    void ButtonKeyPress(char& Key) { KeyPress(Key); }
    void ButtonClicked(int Index);
    void WMSize(TMessage& M) override;
    void CMFontChanged(TMessage& M) override;
    void CMEnabledChanged(TMessage& M) override;

private:
    void ItemsChanged();
    void UpdateButtons();
    void ArrangeButtons();
    TStringList* items_;
    std::vector<TRadioButton*> buttons_;
    int itemIndex_ = -1, columns_ = 1;
    bool reading_ = false;
};

class TRadioGroup : public TCustomRadioGroup {
    DBV_CLASS(TRadioGroup, TCustomRadioGroup)
public:
    explicit TRadioGroup(TComponent* AOwner) : TCustomRadioGroup(AOwner) {}
};

}  // namespace vcl
