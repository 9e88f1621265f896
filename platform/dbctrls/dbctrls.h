// Data-aware controls: each shows one field of the current record through a TFieldDataLink,
// reads the field when the record changes, and writes the edited value back when the dataset
// asks its links for their data.
#pragma once
#include <string>

#include "data/db.h"
#include "stdctrls/stdctrls.h"

namespace vcl {

// A label that shows the display text of a field.
class TDBText : public TCustomLabel {
    DBV_CLASS(TDBText, TCustomLabel)
public:
    explicit TDBText(TComponent* AOwner);
    ~TDBText() override;
    void Dispatch(TMessage& Message) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    TDataSource* GetDataSource() const { return dataLink_->GetDataSource(); }
    void SetDataSource(TDataSource* v);
    const std::string& GetDataField() const { return dataLink_->GetFieldName(); }
    void SetDataField(const std::string& v) { dataLink_->SetFieldName(v); }
    TField* GetField() const { return dataLink_->GetField(); }
    TFieldDataLink* DataLink() const { return dataLink_.get(); }

protected:
    std::string GetLabelText() const override;

private:
    void DataChange(TObject* Sender);
    TOwned<TFieldDataLink> dataLink_;
};

}  // namespace vcl
