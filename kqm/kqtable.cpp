#include "kqm/kqtable.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bde/errors.h"
#include "rtl/datetime.h"
#include "rtl/sysutils.h"

namespace kqm {

DBV_PUBLISHED(TKqTable) {
    // The type is the engine's, fixed (and has no name among the platform's table types).
    b.Hide({"TableType"});
    b.String("Alias", &TKqTable::GetAlias, &TKqTable::SetAlias);
}

namespace {

using namespace vcl;

TFieldType FieldTypeOf(char type, int length, int decimals) {
    switch (type) {
        case 'C': return ftString;
        case 'N':
            if (decimals == 0 && length < 5) return ftSmallint;
            if (decimals == 0 && length < 10) return ftInteger;
            return ftFloat;
        case 'F': return ftFloat;
        case 'D': return ftDate;
        case 'L': return ftBoolean;
        case 'M': return ftMemo;
        default: return ftBytes;
    }
}

// Selects the table's area for one step and selects the area that was current again.
class TAreaScope {
public:
    TAreaScope(const TKqApi* api, int area) : api_(api), area_(area) { prev_ = api->kq_Select(uint16_t(area)); }
    ~TAreaScope() {
        if (prev_ != area_) api_->kq_Select(uint16_t(prev_));
    }
    TAreaScope(const TAreaScope&) = delete;
    TAreaScope& operator=(const TAreaScope&) = delete;

private:
    const TKqApi* api_;
    int area_, prev_;
};

[[noreturn]] void RaiseEngineError(const TKqApi* api, const std::string& what) {
    int code = api->kq_ErrorCode();
    std::string text = api->kq_ErrorText();
    bde::RaiseError(code ? code : bde::DBIERR_INVALIDPARAM, text.empty() ? what : what + ": " + text);
}

// A cursor over one work area. The xBase position of the area (on a record or at the end) is
// widened to the dataset's model by a crack of the cursor's own at the beginning or the end,
// which holds only while the engine stays where it was when the crack was taken.
class TKqCursor : public TDataCursor {
public:
    TKqCursor(const TKqApi* api, int area) : api_(api), area_(area) {
        TAreaScope s(api_, area_);
        recordSize_ = api_->kq_RecSize();
        int n = api_->kq_FieldCount();
        for (int i = 1; i <= n; ++i)
            fields_.push_back({api_->kq_FieldName(i), char(api_->kq_FieldType(i)), api_->kq_FieldLen(i),
                               api_->kq_FieldDec(i)});
    }
    ~TKqCursor() override {
        TAreaScope s(api_, area_);
        api_->kq_EditCancel();
        api_->kq_Close();
    }

    int32_t Handle() const override { return area_; }
    int RecordSize() const override { return recordSize_; }

    void GetFieldDefs(TFieldDefs& defs) override {
        defs.Clear();
        for (size_t i = 0; i < fields_.size(); ++i) {
            const TField& f = fields_[i];
            TFieldType t = FieldTypeOf(f.Type, f.Length, f.Decimals);
            defs.Add(f.Name, t, t == ftString || t == ftBytes ? f.Length : 0);
            TFieldDef& def = defs[defs.Count() - 1];
            def.FieldNo = int(i) + 1;
            if (t == ftFloat) def.Precision = f.Length;
        }
    }

    void SetToBegin() override { SetCrack(TCrack::Bof); }
    void SetToEnd() override { SetCrack(TCrack::Eof); }

    int Next(char* record) override {
        TAreaScope s(api_, area_);
        SyncCrack();
        if (crack_ == TCrack::Eof) return bde::DBIERR_EOF;
        if (crack_ == TCrack::Bof) api_->kq_GoTop();
        else api_->kq_Skip(1);
        crack_ = TCrack::None;
        for (;;) {
            if (api_->kq_Eof()) {
                SetCrack(TCrack::Eof);
                return bde::DBIERR_EOF;
            }
            if (!Read(record)) {
                // Locked: nothing shows, and once unlocked the records read from the top.
                SetCrack(TCrack::Bof);
                return bde::DBIERR_EOF;
            }
            if (!extra_ || extra_(record)) return 0;
            api_->kq_Skip(1);
        }
    }
    int Prior(char* record) override {
        TAreaScope s(api_, area_);
        SyncCrack();
        if (crack_ == TCrack::Bof) return bde::DBIERR_BOF;
        if (crack_ == TCrack::Eof) api_->kq_GoBottom();
        else api_->kq_Skip(-1);
        crack_ = TCrack::None;
        for (;;) {
            if (api_->kq_Bof() || api_->kq_Eof() || !Read(record)) {
                SetCrack(TCrack::Bof);
                return bde::DBIERR_BOF;
            }
            if (!extra_ || extra_(record)) return 0;
            api_->kq_Skip(-1);
        }
    }
    int Current(char* record) override {
        TAreaScope s(api_, area_);
        SyncCrack();
        if (crack_ == TCrack::Bof) return bde::DBIERR_BOF;
        if (crack_ == TCrack::Eof || api_->kq_Eof()) return bde::DBIERR_EOF;
        if (!Read(record)) return bde::DBIERR_EOF;
        if (record[0] == '*' && !showDeleted_) return bde::DBIERR_KEYORRECDELETED;
        if (extra_ && !extra_(record)) return bde::DBIERR_RECNOTFOUND;
        return 0;
    }
    uint32_t RecNo() const override {
        TAreaScope s(api_, area_);
        if ((crack_ != TCrack::None && api_->kq_RecNo() == stamp_) || api_->kq_Eof()) return 0;
        return uint32_t(api_->kq_RecNo());
    }
    int SetToRecNo(uint32_t recNo) override {
        TAreaScope s(api_, area_);
        if (!api_->kq_Go(int32_t(recNo))) return bde::DBIERR_KEYORRECDELETED;
        crack_ = TCrack::None;
        return 0;
    }
    // In natural order the header's count, as dBase cursors report it; exact, or in an order,
    // the records shown.
    uint32_t RecordCount(bool exact) override {
        TAreaScope s(api_, area_);
        if (!exact && api_->kq_IndexOrd() == 0) return uint32_t(std::max(0, api_->kq_RecCount()));
        return uint32_t(std::max(0, api_->kq_Count()));
    }
    bool GetShowDeleted() const override { return showDeleted_; }
    void SetShowDeleted(bool v) override {
        TAreaScope s(api_, area_);
        api_->kq_SetDeleted(v ? 0 : -1);
        showDeleted_ = v;
    }

    // The filter text is an xBase expression of the engine (the options do not apply).
    void SetFilter(const std::string& text, TFilterOptions, TRecordTest extra) override {
        TAreaScope s(api_, area_);
        if (!api_->kq_Query(text.c_str())) RaiseEngineError(api_, "The filter '" + text + "' cannot be used");
        extra_ = std::move(extra);
    }
    void CheckFilter(const std::string& text, TFilterOptions) override {
        if (Trim(text).empty()) return;
        TAreaScope s(api_, area_);
        if (api_->kq_EvalTest(text.c_str()) != KQ_TYPE_LOGICAL)
            bde::RaiseError(bde::DBIERR_INVALIDEXPR, "The filter '" + text + "' is not a logical expression");
    }

    bool GetField(int fieldNo, const char* record, Variant& value) override {
        TAreaScope s(api_, area_);
        const TField& f = fields_.at(size_t(fieldNo) - 1);
        std::string text = api_->kq_FieldGet(fieldNo, editing_ && record == editBuffer_ ? nullptr : record);
        value = Variant{};
        if (text.empty()) return false;
        switch (f.Type) {
            case 'N':
            case 'F': {
                char* end = nullptr;
                double x = std::strtod(text.c_str(), &end);
                if (end == text.c_str()) return false;
                TFieldType t = FieldTypeOf(f.Type, f.Length, f.Decimals);
                if (t == ftSmallint || t == ftInteger) value = int64_t(std::llround(x));
                else value = x;
                return true;
            }
            case 'D': {
                int y = 0, m = 0, d = 0;
                if (std::sscanf(text.c_str(), "%d-%d-%d", &y, &m, &d) != 3) return false;
                value = double(EncodeDate(y, m, d));
                return true;
            }
            case 'L': value = text == "T"; return true;
            default: value = std::move(text); return true;
        }
    }

    void InitRecord(char* record) override { StartEdit(record, true); }
    void BeginEdit(char* record) override { StartEdit(record, false); }
    void SetField(int fieldNo, const Variant& value, char* record) override {
        TAreaScope s(api_, area_);
        const TField& f = fields_.at(size_t(fieldNo) - 1);
        std::string text;
        if (!VarIsNull(value)) {
            switch (f.Type) {
                case 'N':
                case 'F': {
                    double x = 0;
                    if (auto* n = std::get_if<int64_t>(&value)) x = double(*n);
                    else if (auto* d = std::get_if<double>(&value)) x = *d;
                    else if (auto* b = std::get_if<bool>(&value)) x = *b;
                    else x = StrToFloat(VarToStr(value));
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%.*f", f.Decimals, x);
                    text = buf;
                    break;
                }
                case 'D': {
                    int y, m, d;
                    DecodeDate(std::get<double>(value), y, m, d);
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
                    text = buf;
                    break;
                }
                case 'L': text.assign(1, std::get<bool>(value) ? 'T' : 'F'); break;
                default: text = VarToStr(value); break;
            }
        }
        if (!api_->kq_FieldPut(fieldNo, text.c_str())) RaiseEngineError(api_, "Field '" + f.Name + "' cannot take the value");
        api_->kq_EditRecord(record);
    }
    void Post(bool) override {
        TAreaScope s(api_, area_);
        if (!api_->kq_EditPost()) RaiseEngineError(api_, "The record cannot be written");
        editing_ = false;
        editBuffer_ = nullptr;
        crack_ = TCrack::None;
    }
    void CancelEdit() override {
        TAreaScope s(api_, area_);
        api_->kq_EditCancel();
        editing_ = false;
        editBuffer_ = nullptr;
    }
    bool Editing() const override { return editing_; }
    void Delete() override {
        TAreaScope s(api_, area_);
        if (!api_->kq_Delete()) RaiseEngineError(api_, "The record cannot be deleted");
    }
    void Refresh() override {
        TAreaScope s(api_, area_);
        api_->kq_Refresh();
    }
    void Empty() override {
        TAreaScope s(api_, area_);
        if (!api_->kq_Zap()) RaiseEngineError(api_, "The table cannot be emptied");
        SetCrack(TCrack::Bof);
    }

    void GetIndexDefs(TIndexDefs& defs) override {
        TAreaScope s(api_, area_);
        defs.Clear();
        int n = api_->kq_SysProp(KQ_PROP_ORDER_COUNT, 0);
        for (int i = 1; i <= n; ++i) {
            std::string name = api_->kq_TagName(i), expr = Trim(api_->kq_TagExpr(i));
            int flags = api_->kq_TagFlags(i);
            TIndexOptions o;
            if (flags & KQ_TAG_UNIQUE) o.Include(ixUnique);
            if (flags & KQ_TAG_DESCENDING) o.Include(ixDescending);
            bool plain = false;
            for (const TField& f : fields_)
                if (SameText(f.Name, expr)) {
                    defs.Add(name, f.Name, o);
                    plain = true;
                    break;
                }
            if (!plain) {
                o.Include(ixExpression);
                defs.Add(name, expr, o);
            }
        }
    }
    void SetOrder(const std::string& name) override {
        TAreaScope s(api_, area_);
        int order = name.empty() ? 0 : OrderNumber(name);
        if (order < 0) DatabaseError("Index '" + name + "' not found");
        api_->kq_SetOrder(order);
        SetCrack(TCrack::Bof);
    }
    std::string GetOrder() const override {
        TAreaScope s(api_, area_);
        int order = api_->kq_IndexOrd();
        return order > 0 ? std::string(api_->kq_TagName(order)) : std::string();
    }
    int SeekKey(const std::vector<Variant>& values, bool nearest) override {
        TAreaScope s(api_, area_);
        if (api_->kq_IndexOrd() <= 0) DatabaseError("No index is active");
        std::string key = KeyText(values);
        int exact = api_->kq_SetExact(nearest ? 0 : 1), soft = api_->kq_SetSoftSeek(nearest ? 1 : 0);
        bool found = api_->kq_Seek(key.c_str());
        api_->kq_SetExact(exact);
        api_->kq_SetSoftSeek(soft);
        crack_ = TCrack::None;
        if (found) return 0;
        return nearest && api_->kq_Eof() ? bde::DBIERR_EOF : bde::DBIERR_RECNOTFOUND;
    }

private:
    struct TField {
        std::string Name;
        char Type;
        int Length, Decimals;
    };
    enum class TCrack { None, Bof, Eof };

    void SetCrack(TCrack c) {
        TAreaScope s(api_, area_);
        crack_ = c;
        stamp_ = api_->kq_RecNo();
    }
    // A crack no longer holds once the engine was moved from outside (a seek, a go).
    void SyncCrack() {
        if (crack_ != TCrack::None && api_->kq_RecNo() != stamp_) crack_ = TCrack::None;
    }
    // The current record into record; false when the engine has none to give (an encrypted
    // table waiting for its password shows no records).
    bool Read(char* record) {
        if (api_->kq_GetRecord(record)) return true;
        if (api_->kq_IsEncrypted(nullptr)) return false;
        RaiseEngineError(api_, "The record cannot be read");
    }
    void StartEdit(char* record, bool append) {
        TAreaScope s(api_, area_);
        if (!api_->kq_EditBegin(append ? 1 : 0) || !api_->kq_EditRecord(record))
            RaiseEngineError(api_, "The record cannot be edited");
        editing_ = true;
        editBuffer_ = record;
    }
    int OrderNumber(const std::string& name) const {
        std::string want = name;
        if (want.size() > 4 && SameText(want.substr(want.size() - 4), ".MDX")) want.resize(want.size() - 4);
        int n = api_->kq_SysProp(KQ_PROP_ORDER_COUNT, 0);
        for (int i = 1; i <= n; ++i)
            if (SameText(api_->kq_TagName(i), want)) return i;
        return -1;
    }
    // Key text of the current order from values: Character parts after the first are joined
    // after padding the earlier ones to their fields' lengths; dates as YYYYMMDD.
    std::string KeyText(const std::vector<Variant>& values) {
        std::string expr = api_->kq_IndexKey();
        std::vector<std::string> parts;
        for (size_t start = 0;;) {
            size_t p = expr.find('+', start);
            parts.push_back(Trim(expr.substr(start, p == std::string::npos ? std::string::npos : p - start)));
            if (p == std::string::npos) break;
            start = p + 1;
        }
        std::string key;
        for (size_t i = 0; i < values.size(); ++i) {
            const Variant& v = values[i];
            std::string t;
            if (auto* d = std::get_if<double>(&v); d && i < parts.size() && IsDateField(parts[i])) {
                int y, m, dd;
                DecodeDate(*d, y, m, dd);
                char b[16];
                std::snprintf(b, sizeof b, "%04d%02d%02d", y, m, dd);
                t = b;
            } else if (auto* x = std::get_if<double>(&v)) {
                char b[64];
                std::snprintf(b, sizeof b, "%.10g", *x);
                t = b;
            } else {
                t = VarIsNull(v) ? std::string() : VarToStr(v);
            }
            if (i + 1 < values.size()) {
                for (const TField& f : fields_)
                    if (i < parts.size() && SameText(f.Name, parts[i])) t.resize(size_t(f.Length), ' ');
            }
            key += t;
        }
        return key;
    }
    bool IsDateField(const std::string& name) const {
        for (const TField& f : fields_)
            if (SameText(f.Name, name)) return f.Type == 'D';
        return false;
    }

    const TKqApi* api_;
    int area_;
    int recordSize_ = 0;
    std::vector<TField> fields_;
    TCrack crack_ = TCrack::Bof;
    int32_t stamp_ = 0;
    bool showDeleted_ = true;
    bool editing_ = false;
    const char* editBuffer_ = nullptr;
    TRecordTest extra_;
};

}  // namespace

TKqTable::TKqTable(vcl::TComponent* AOwner) : vcl::TTable(AOwner) { SetTableType(ttKqmEngine); }

void TKqTable::SetAlias(const std::string& v) {
    CheckInactive();
    alias_ = v;
}

void TKqTable::SetPassword(const std::string& v) { password_ = v; }

std::unique_ptr<vcl::TDataCursor> TKqTable::CreateCursor() {
    if (GetTableName().empty()) vcl::DatabaseError("Missing TableName property");
    const TKqApi* api = TKqApi::Loaded();
    if (!api) vcl::DatabaseError("No engine module is loaded");
    if (!api->Complete()) vcl::DatabaseError("The engine module " + api->ModuleName + " lacks entry points");
    int32_t flags = (GetExclusive() ? KQ_OPEN_EXCLUSIVE : 0) | (GetReadOnly() ? KQ_OPEN_READONLY : 0);
    std::string path = TableFileName();
    uint16_t prev = api->kq_Select(0);  // the lowest free area
    int area = api->kq_WorkArea(nullptr);
    if (api->kq_SysProp(KQ_PROP_AREA_IN_USE, area)) {
        api->kq_Select(prev);
        vcl::DatabaseError("No free work area for " + GetTableName());
    }
    // Without an alias of its own the table takes its file's name, or with that in use (the
    // same table open twice) the name followed by its area.
    std::string alias = alias_;
    if (alias.empty()) {
        alias = UpperCase(ChangeFileExt(ExtractFileName(path), ""));
        if (api->kq_WorkArea(alias.c_str()) != 0) {
            alias += '_';
            alias += std::to_string(area);
        }
    }
    if (!api->kq_Use(path.c_str(), alias.c_str(), flags)) {
        std::string text = api->kq_ErrorText();
        int code = api->kq_ErrorCode();
        api->kq_Select(prev);
        bde::RaiseError(code ? code : bde::DBIERR_NOSUCHFILE, "Cannot open " + path + (text.empty() ? "" : ": " + text));
    }
    if (api->kq_IsEncrypted(nullptr) && !password_.empty()) api->kq_SetPassword(password_.c_str());
    api->kq_Select(prev);
    api_ = api;
    return std::make_unique<TKqCursor>(api, area);
}

void TKqTable::InternalClose() {
    vcl::TTable::InternalClose();
    api_ = nullptr;
}

}  // namespace kqm
