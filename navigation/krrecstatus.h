// Record-status displays on the panel base: the data source's state as text (TkrDBState), the
// current record number and the record count (TkrDBRecordPos), and a status bar with both and
// the table's name between them, shortened in the middle of the path (TkrDBStatusPanel).
#pragma once
#include <string>

#include "data/db.h"
#include "visual/krpanel.h"

namespace vcl {
class TStrings;
class TStringList;
}  // namespace vcl

namespace dbv {

// The default state texts, by the ordinal of the data source's state.
extern const char* const aStates[9];

class TkrDBState;
class TkrDBRecordPos;
class TkrDBStatusPanel;

class TkrDBStateDataLink : public vcl::TDataLink {
    DBV_CLASS(TkrDBStateDataLink, vcl::TDataLink)
public:
    explicit TkrDBStateDataLink(TkrDBState* Owner) : owner_(Owner) {}
    void Detach() { owner_ = nullptr; }

protected:
    void EditingChanged() override;
    void ActiveChanged() override;

private:
    TkrDBState* owner_;
};

// Shows the line of StateStrings whose index is the ordinal of the data source's state (line 0
// without a data source); a state without a line shows an empty text.
class TkrDBState : public TkrCustomPanel {
    DBV_CLASS(TkrDBState, TkrCustomPanel)
public:
    explicit TkrDBState(vcl::TComponent* AOwner);
    ~TkrDBState() override;
    void Loaded() override;

    // Refreshes the shown text (OnChange when it changes).
    void DataChange();
    // Restores the default strings.
    void InitStateStrings();

    vcl::TDataSource* GetDataSource() const;
    void SetDataSource(vcl::TDataSource* Value);
    vcl::TStrings* GetStateStrings() const;
    // Copies the list (null restores the defaults); with a data source, shows the line for its
    // state at once (without OnChange).
    void SetStateStrings(vcl::TStrings* Value);
    // The line for a state ordinal, "" when the list has none.
    std::string StateText(int Ordinal) const;

    vcl::TNotifyEvent OnChange;

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

private:
    TkrDBStateDataLink* dataLink_ = nullptr;
    vcl::TStringList* strings_ = nullptr;
    std::string lastText_;
};

class TkrRecPosDataLink : public vcl::TDataLink {
    DBV_CLASS(TkrRecPosDataLink, vcl::TDataLink)
public:
    explicit TkrRecPosDataLink(TkrDBRecordPos* Owner) : owner_(Owner) {}
    void Detach() { owner_ = nullptr; }

protected:
    void EditingChanged() override;
    void DataSetChanged() override;
    void ActiveChanged() override;

private:
    TkrDBRecordPos* owner_;
};

// Shows "number separator count", e.g. "5 / 12".
class TkrDBRecordPos : public TkrCustomPanel {
    DBV_CLASS(TkrDBRecordPos, TkrCustomPanel)
public:
    explicit TkrDBRecordPos(vcl::TComponent* AOwner);
    ~TkrDBRecordPos() override;
    void Loaded() override;

    virtual void DataChange();
    virtual void RefreshCaption();
    virtual void RefreshRecordCount();
    // The current record's number as the cursor reports it.
    virtual int ThisRecNo();

    vcl::TDataSource* GetDataSource() const;
    void SetDataSource(vcl::TDataSource* Value);
    const std::string& GetSeparator() const { return separator_; }
    void SetSeparator(const std::string& Value);
    bool GetShowRecNo() const { return showRecNo_; }
    void SetShowRecNo(bool Value);
    bool GetShowRecCount() const { return showRecCount_; }
    void SetShowRecCount(bool Value);
    int GetRecNo() const { return recNo_; }
    int GetRecCount() const { return recCount_; }

    vcl::TNotifyEvent OnChange;

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;

private:
    TkrRecPosDataLink* dataLink_ = nullptr;
    std::string separator_ = "/";
    bool showRecNo_ = true, showRecCount_ = true;
    int recNo_ = 0, recCount_ = 0;
};

class TkrStatusDataLink : public vcl::TDataLink {
    DBV_CLASS(TkrStatusDataLink, vcl::TDataLink)
public:
    explicit TkrStatusDataLink(TkrDBStatusPanel* Owner) : owner_(Owner) {}
    void Detach() { owner_ = nullptr; }

protected:
    void ActiveChanged() override;

private:
    TkrDBStatusPanel* owner_;
};

// A status bar: the state on the left, the record position on the right, the table's name in
// between (or Caption when no name is shown).
class TkrDBStatusPanel : public TkrCustomDBPanel {
    DBV_CLASS(TkrDBStatusPanel, TkrCustomDBPanel)
public:
    explicit TkrDBStatusPanel(vcl::TComponent* AOwner);
    ~TkrDBStatusPanel() override;
    // Detaches the link before the children go.
    void BeforeDestruction() override;

    // Rebuilds the shown table name.
    void UpdateCaption();

    vcl::TDataSource* GetDataSource() const override;
    void SetDataSource(vcl::TDataSource* Value) override;
    // The text shown when no table name is shown (reading it rebuilds the shown name).
    std::string GetStatusCaption();
    void SetStatusCaption(const std::string& Value);
    bool GetShowTableName() const { return showTableName_; }
    // False also turns ShowTableExt off.
    void SetShowTableName(bool Value);
    bool GetShowTableExt() const { return showTableExt_; }
    // True also turns ShowTableName on.
    void SetShowTableExt(bool Value);
    bool GetShowTablePath() const { return showTablePath_; }
    void SetShowTablePath(bool Value);
    vcl::TStrings* GetStateStrings() const;
    void SetStateStrings(vcl::TStrings* Value);
    std::string GetStateCaption() const;
    // An empty text is ignored.
    void SetStateCaption(const std::string& Value);
    std::string GetRecPosCaption() const;
    void SetRecPosCaption(const std::string& Value);
    std::string GetSeparator() const;
    void SetSeparator(const std::string& Value);
    bool GetShowRecCount() const;
    void SetShowRecCount(bool Value);
    TTextStyle GetStateTextStyle() const;
    void SetStateTextStyle(TTextStyle Value);
    TTextStyle GetRecPosTextStyle() const;
    void SetRecPosTextStyle(TTextStyle Value);
    void SetTextOffset(int Value) override;

    TkrDBState* krState = nullptr;
    TkrDBRecordPos* krRecPos = nullptr;

protected:
    void CreateWindowHandle(const vcl::TCreateParams& Params) override;
    void WMSize(vcl::TMessage& M) override;

private:
    TkrStatusDataLink* link_ = nullptr;
    vcl::TStringList* strings_ = nullptr;
    std::string caption_;
    bool windowCreated_ = false;
    bool showTableName_ = true, showTableExt_ = false, showTablePath_ = false;
};

// Registers the record-status classes for form files.
void RegisterRecStatusClasses();

}  // namespace dbv
