// The 19-button data navigator: moving, paging, editing, a bookmark toggle, the record edit
// dialog toggle, table maintenance (pack, zap, rebuild indexes), record duplication and opening
// or closing the table. TVisibleButtons holds which buttons are shown.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "data/db.h"
#include "rtl/tset.h"
#include "stdctrls/btns.h"
#include "visual/krpanel.h"

namespace vcl {
class TStrings;
class TStringList;
class TTimer;
class TTable;
}  // namespace vcl

namespace dbv {

DBV_ENUM(TkrEventButton, snbFirst, snbPrior, snbPageUp, snbPageDn, snbNext, snbLast, snbInsert,
         snbDelete, snbEdit, snbPost, snbCancel, snbRefresh, snbBookMark, snbEditDialog, snbPack,
         snbZap, snbReindex, snbDupeRec, snbTableOpen);
using TkrButtons = vcl::TSet<TkrEventButton>;
DBV_ENUM(TkrOrientation, snboHorizontal, snboVertical);
// Fired before a button's action; clearing bContinue cancels the action.
using EKrNavClick = std::function<void(vcl::TObject* Sender, TkrEventButton Button, bool& bContinue)>;
using TGetButtons = std::function<TkrButtons()>;
using TSetButtons = std::function<void(TkrButtons Value)>;

inline constexpr int kNavButtonCount = 19;
// Sent by TVisibleButtons to its owning control when one flag changes.
inline constexpr unsigned KRItemChanged = 1324;

// The buttons a navigator shows by default: all but the page, maintenance, duplicate and
// open/close buttons.
TkrButtons krDefaultVisibleButtons();

// Which of the 19 buttons are shown; the owning control hears of each single change.
class TVisibleButtons : public vcl::TPersistent {
    DBV_CLASS(TVisibleButtons, vcl::TPersistent)
public:
    explicit TVisibleButtons(vcl::TControl* AOwner);

    bool GetButton(int Index) const;
    // Sends KRItemChanged to the owner unless updating.
    void SetButton(int Index, bool Value);
    TkrButtons GetButtons() const { return buttons_; }
    // Clears all flags, then sets each member through SetButton.
    void SetButtons(TkrButtons Value);
    void Assign(vcl::TPersistent* Source) override;
    void BeginUpdate() { updating_ = true; }
    // Lowers the flag without notifying.
    void EndUpdate() { updating_ = false; }
    bool GetUpdating() const { return updating_; }
    vcl::TControl* GetOwnerControl() const { return owner_; }

private:
    TkrButtons buttons_;
    vcl::TControl* owner_;
    bool updating_ = true;
};

DBV_ENUM(TkrNavButtonStyleItem, nsAllowTimer, nsFocusRect);
using TkrNavButtonStyle = vcl::TSet<TkrNavButtonStyleItem>;

// One navigator button: a speed button with an index, an optional auto-repeat (first repeat
// after 400 ms, then every 100 ms while pressed) and the navigator's focus rectangle.
class TkrNavButton : public vcl::TSpeedButton {
    DBV_CLASS(TkrNavButton, vcl::TSpeedButton)
public:
    explicit TkrNavButton(vcl::TComponent* AOwner);
    ~TkrNavButton() override;
    TkrEventButton GetIndex() const { return index_; }
    void SetIndex(TkrEventButton v) { index_ = v; }
    TkrNavButtonStyle GetNavStyle() const { return navStyle_; }
    void SetNavStyle(TkrNavButtonStyle v) { navStyle_ = v; }
    // The repeat timer, null until the first press of an auto-repeat button.
    vcl::TTimer* GetRepeatTimer() const { return repeatTimer_; }

protected:
    void Paint() override;
    void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
    void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

private:
    void TimerExpired();
    TkrEventButton index_ = snbFirst;
    TkrNavButtonStyle navStyle_;
    vcl::TTimer* repeatTimer_ = nullptr;
};

class TkrDBNavigator;

class TkrNavDataLink : public vcl::TDataLink {
    DBV_CLASS(TkrNavDataLink, vcl::TDataLink)
public:
    explicit TkrNavDataLink(TkrDBNavigator* Nav) : navigator_(Nav) {}
    ~TkrNavDataLink() override { navigator_ = nullptr; }
    // The navigator hears nothing more (it is going).
    void Detach() { navigator_ = nullptr; }

protected:
    void EditingChanged() override;
    void DataSetChanged() override;
    void ActiveChanged() override;

private:
    TkrDBNavigator* navigator_;
};

// What the navigator hands to the record edit dialog when the Edit Dialog button latches.
struct TkrEditDialogSettings {
    vcl::TDataSource* DataSource = nullptr;
    bool ShowNavigator = true;
    bool NavFlat = false;
    bool ShowStatusBar = false;
    std::string Caption;
    bool ShowModal = true;
    TkrButtons VisibleButtons;
    bool AutoBlobEdit = false;
};

// The record edit dialog as the navigator drives it. Execute shows it for the settings and
// releases Button when the dialog closes; Hide closes it.
class TkrNavEditDialog {
public:
    virtual ~TkrNavEditDialog() = default;
    virtual void Execute(const TkrEditDialogSettings& Settings, vcl::TSpeedButton* Button) = 0;
    virtual void Hide() = 0;
};
// Installed by the record edit dialog's unit; the navigator creates its dialog through it on
// first use. Without one, the Edit Dialog button raises and stays up.
using TkrEditDialogFactory = std::function<std::unique_ptr<TkrNavEditDialog>()>;
void krSetEditDialogFactory(TkrEditDialogFactory Factory);

class TkrDBNavigator : public TkrCustomPanel {
    DBV_CLASS(TkrDBNavigator, TkrCustomPanel)
public:
    explicit TkrDBNavigator(vcl::TComponent* AOwner);
    ~TkrDBNavigator() override;

    // The smallest and largest button side.
    static constexpr int MinBtnSize = 18, MaxBtnSize = 75;

    void Loaded() override;
    // Detaches the link before the buttons go with the children.
    void BeforeDestruction() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    // The buttons are not streamed.
    void GetChildren(const vcl::TGetChildProc& Proc, vcl::TComponent* Root) override;

    // Performs a button's action (the buttons' clicks arrive here).
    void BtnClick(TkrEventButton Index);
    void SetVisibleButts(TkrButtons Value);
    TkrButtons GetVisibleButts() const;
    int GetVisibleCount() const;
    // Each button's Enabled := its visible flag, then a repaint.
    void SetEnabled();
    using TkrCustomPanel::SetEnabled;
    // Snaps the size to whole buttons and places them (see the implementation).
    void AdjustSize(int& W, int& H);
    void DataChanged();
    void EditingChanged();
    void ActiveChanged();
    // Default hints first, then the non-empty lines of Hints.
    void InitHints();

    virtual void NavDeleteRecall();
    virtual void NavRecall();
    virtual void NavDelete();
    virtual void NavDupeRec();
    virtual void NavPack();
    virtual void NavZap();
    virtual void NavTableOpen();
    virtual void NavReindex();

    vcl::TDataSource* GetDataSource() const;
    void SetDataSource(vcl::TDataSource* Value);
    TVisibleButtons* GetVisibleButtons() const { return visibleButtons_; }
    void SetVisibleButtons(TVisibleButtons* Value);
    vcl::TStrings* GetHints() const;
    void SetHints(vcl::TStrings* Value);
    bool GetFlat() const { return flat_; }
    void SetFlat(bool Value);
    TkrOrientation GetOrientation() const { return orientation_; }
    void SetOrientation(TkrOrientation Value);
    int GetRecsPerPage() const { return recsPerPage_; }
    void SetRecsPerPage(int Value) { recsPerPage_ = Value; }
    bool GetConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool Value) { confirmDelete_ = Value; }
    const std::string& GetEditDialogCaption() const { return editDialogCaption_; }
    void SetEditDialogCaption(const std::string& Value) { editDialogCaption_ = Value; }
    bool GetRecordEditModal() const { return recordEditModal_; }
    void SetRecordEditModal(bool Value) { recordEditModal_ = Value; }
    bool GetAutoBlobEdit() const { return autoBlobEdit_; }
    void SetAutoBlobEdit(bool Value) { autoBlobEdit_ = Value; }

    TkrNavButton* Button(TkrEventButton Index) const { return buttons_[Index]; }
    TkrEventButton GetFocusedButton() const { return focusedButton_; }
    // The button size the last layout chose.
    int GetButtonWidth() const { return buttonWidth_; }
    int GetButtonHeight() const { return buttonHeight_; }
    // The bookmark the Bookmark button holds (empty when none).
    const vcl::TBookmark& GetSavedBookmark() const { return bookmark_; }
    TkrNavDataLink* GetDataLink() const { return dataLink_; }

    EKrNavClick OnClick;

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    void KeyDown(uint16_t& Key, vcl::TShiftState Shift) override;
    void WndProc(vcl::TMessage& Message) override;
    void CMEnabledChanged(vcl::TMessage& M) override;
    void WMGetDlgCode(vcl::TMessage& M) override;
    void WMSetFocus(vcl::TMessage& M) override;
    void WMKillFocus(vcl::TMessage& M) override;
    void WMSize(vcl::TMessage& M) override;

private:
    friend class TkrNavButton;
    void InitButtons();
    void ButtonMouseDown(TkrNavButton* Btn);
    // Re-applies the visible set to the buttons and lays them out again.
    void ApplyVisible();
    // Applies AdjustSize to the current bounds.
    void Relayout();
    void ToggleBookmark();
    void ToggleEditDialog();
    // The table of the data source, null when the dataset is not a TTable.
    vcl::TTable* Table() const;
    enum class TMaint { Reindex, Zap, Pack };
    void Maintain(TMaint What);
    bool HasFocusRect(const TkrNavButton* Btn) const;

    TkrNavDataLink* dataLink_ = nullptr;
    TVisibleButtons* visibleButtons_ = nullptr;
    vcl::TStringList* hints_ = nullptr;
    TkrNavButton* buttons_[kNavButtonCount] = {};
    std::unique_ptr<TkrNavEditDialog> editDialog_;
    vcl::TBookmark bookmark_;
    TkrEventButton focusedButton_ = snbFirst;
    TkrOrientation orientation_ = snboHorizontal;
    int buttonWidth_ = MinBtnSize, buttonHeight_ = MinBtnSize;
    int recsPerPage_ = 20;
    bool flat_ = false, confirmDelete_ = true, recordEditModal_ = true, autoBlobEdit_ = false;
    std::string editDialogCaption_;
};

// Registers the navigator classes for form files.
void RegisterNavigatorClasses();

}  // namespace dbv
