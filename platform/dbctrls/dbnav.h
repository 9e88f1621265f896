// The data navigator: a panel of speed buttons that move through, edit, post, cancel and
// refresh the dataset of a data source. The buttons enable themselves from the dataset's
// state (no moving back at the beginning, no post while browsing, nothing while inactive).
#pragma once
#include <functional>
#include <string>

#include "classes/lists.h"
#include "controls/extctrls.h"
#include "controls/forms.h"
#include "data/db.h"
#include "stdctrls/btns.h"

namespace vcl {

DBV_ENUM(TNavigateBtn, nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel,
         nbRefresh);
using TNavButtonSet = TSet<TNavigateBtn>;
DBV_ENUM(TNavButtonStyleItem, nsAllowTimer, nsFocusRect);
using TNavButtonStyle = TSet<TNavButtonStyleItem>;

using TNavClickEvent = std::function<void(TObject* Sender, TNavigateBtn Button)>;

class TDBNavigator;
class TNavDataLink;

// The navigator's glyph of a button: two images (enabled, disabled) of size square each, drawn
// for the platform (olive is the transparent colour).
void MakeNavGlyph(TBitmap* Bitmap, TNavigateBtn Button, int Size = 12);

// A navigator button. With nsAllowTimer a held press repeats the click: first after 400 ms,
// then every 100 ms, as long as the button shows down.
class TNavButton : public TSpeedButton {
    DBV_CLASS(TNavButton, TSpeedButton)
public:
    explicit TNavButton(TComponent* AOwner);
    ~TNavButton() override;
    TNavigateBtn GetIndex() const { return index_; }
    void SetIndex(TNavigateBtn v) { index_ = v; }
    TNavButtonStyle GetNavStyle() const { return navStyle_; }
    void SetNavStyle(TNavButtonStyle v) { navStyle_ = v; }
    bool Repeating() const { return timer_ != nullptr; }

    static constexpr unsigned InitRepeatPause = 400, RepeatPause = 100;

protected:
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void CMCancelMode(TMessage& M) override;

private:
    void TimerExpired();
    void StopTimer();
    TNavigateBtn index_ = nbFirst;
    TNavButtonStyle navStyle_;
    TTimer* timer_ = nullptr;
};

class TDBNavigator : public TCustomPanel {
    DBV_CLASS(TDBNavigator, TCustomPanel)
public:
    explicit TDBNavigator(TComponent* AOwner);
    ~TDBNavigator() override;
    void BeforeDestruction() override;
    void Dispatch(TMessage& Message) override;
    void Loaded() override;

    TDataSource* GetDataSource() const;
    void SetDataSource(TDataSource* v);
    TNavButtonSet GetVisibleButtons() const { return visibleButtons_; }
    void SetVisibleButtons(TNavButtonSet v);
    bool GetFlat() const { return flat_; }
    void SetFlat(bool v);
    // One hint per button, in button order; an empty or missing line keeps the default hint.
    TStrings* GetHints() const { return hints_.get(); }
    void SetHints(TStrings* v);
    bool GetConfirmDelete() const { return confirmDelete_; }
    void SetConfirmDelete(bool v) { confirmDelete_ = v; }
    TNavButton* Buttons(TNavigateBtn b) const { return buttons_[size_t(b)]; }
    static const char* DefaultHint(TNavigateBtn b);

    // Performs a button's action on the dataset (what a click on the button does): runs
    // BeforeAction, acts when the data source is active, then runs OnClick.
    virtual void BtnClick(TNavigateBtn Index);
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetEnabled(bool v) override;

    TNavClickEvent BeforeAction;
    TNavClickEvent OnClick;

protected:
    friend class TNavDataLink;
    void DataChanged();
    void EditingChanged();
    void ActiveChanged();
    void CMEnabledChanged(TMessage& M) override;
    void WMSize(TMessage& M) override;

private:
    void InitButtons();
    void InitHints();
    // Fits the buttons into w x h (at least 20 x 18 per visible button); w becomes a whole
    // number of buttons unless aligned.
    void AdjustSize(int& w, int& h);
    TOwned<TNavDataLink> dataLink_;
    TNavButton* buttons_[10] = {};
    TOwned<TStringList> hints_;
    TNavButtonSet visibleButtons_{nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost,
                                  nbCancel, nbRefresh};
    bool flat_ = false, confirmDelete_ = true, sizing_ = false;
};

}  // namespace vcl
