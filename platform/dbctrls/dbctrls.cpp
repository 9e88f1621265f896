#include "dbctrls/dbctrls.h"

namespace vcl {

using namespace win;

// ---- TDBText ----

DBV_PUBLISHED(TDBText) {
    b.Component("DataSource", &TDBText::GetDataSource, &TDBText::SetDataSource);
    b.String("DataField", &TDBText::GetDataField, &TDBText::SetDataField);
    ColorProp(b, "Color", &TDBText::GetColor, &TDBText::SetColor, clBtnFace)
        .StoredIf(&TDBText::IsColorStored);
    b.Publish({"Align", "Alignment", "AutoSize", "Font", "ParentColor", "ParentFont",
               "ParentShowHint", "ShowHint", "Transparent", "Visible", "WordWrap", "OnClick",
               "OnDblClick", "OnMouseDown", "OnMouseMove", "OnMouseUp"});
}

TDBText::TDBText(TComponent* AOwner) : TCustomLabel(AOwner), dataLink_(MakeOwned<TFieldDataLink>()) {
    SetAutoSize(false);
    SetShowAccelChar(false);
    dataLink_->SetControl(this);
    dataLink_->OnDataChange = [this](TObject* s) { DataChange(s); };
}

TDBText::~TDBText() = default;

void TDBText::Dispatch(TMessage& M) {
    if (M.Msg == CM_GETDATALINK) {
        M.Result = reinterpret_cast<LRESULT>(dataLink_.get());
        return;
    }
    TCustomLabel::Dispatch(M);
}

void TDBText::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomLabel::Notification(AComponent, Operation);
    if (Operation == opRemove && dataLink_ && AComponent == dataLink_->GetDataSource())
        dataLink_->SetDataSource(nullptr);
}

void TDBText::SetDataSource(TDataSource* v) {
    if (TDataSource* old = dataLink_->GetDataSource()) old->RemoveFreeNotification(this);
    dataLink_->SetDataSource(v);
    if (v) v->FreeNotification(this);
}

// The text is the field's display text; without a field at design time the control's name
// stands in, so the label is visible on the form.
std::string TDBText::GetLabelText() const {
    if (TField* f = dataLink_->GetField()) return f->GetDisplayText();
    if (IsDesigning()) return GetName();
    return {};
}

void TDBText::DataChange(TObject*) {
    AdjustBounds();
    Invalidate();
}

}  // namespace vcl
