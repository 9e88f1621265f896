// Fields, field lists, field and index definitions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "data/db.h"
#include "rtl/editmask.h"
#include "rtl/sysutils.h"

namespace vcl {

// Each entry pairs a streamed property name with its getter and setter, and the trailing argument
// of most entries is their default. Alignment, DisplayLabel and DisplayWidth are written only when
// their IsXStored predicate returns true. For Alignment that means a value that differs from the
// field type's default: right for numeric fields, left for the rest.
DBV_PUBLISHED(TField) {
    b.Enum("Alignment", &TField::GetAlignment, &TField::SetAlignment, taLeftJustify)
        .StoredIf(&TField::IsAlignmentStored);
    b.String("DisplayLabel", &TField::GetDisplayLabel, &TField::SetDisplayLabel)
        .StoredIf(&TField::IsDisplayLabelStored);
    b.Int("DisplayWidth", &TField::GetDisplayWidth, &TField::SetDisplayWidth)
        .StoredIf(&TField::IsDisplayWidthStored);
    b.String("EditMask", &TField::GetEditMask, &TField::SetEditMask);
    b.Enum("FieldKind", &TField::GetFieldKind, &TField::SetFieldKind, fkData);
    b.String("FieldName", &TField::GetFieldName, &TField::SetFieldName);
    b.String("KeyFields", &TField::GetKeyFields, &TField::SetKeyFields);
    b.Component("LookupDataSet", &TField::GetLookupDataSet, &TField::SetLookupDataSet);
    b.String("LookupKeyFields", &TField::GetLookupKeyFields, &TField::SetLookupKeyFields);
    b.String("LookupResultField", &TField::GetLookupResultField, &TField::SetLookupResultField);
    b.Bool("ReadOnly", &TField::GetReadOnly, &TField::SetReadOnly, false);
    b.Bool("Required", &TField::GetRequired, &TField::SetRequired, false);
    b.Int("Size", &TField::GetSize, &TField::SetSize, 0);
    b.Bool("Visible", &TField::GetVisible, &TField::SetVisible, true);
    b.Event("OnChange", "TFieldNotifyEvent", &TField::OnChange);
    b.Event("OnGetText", "TFieldGetTextEvent", &TField::OnGetText);
    b.Event("OnSetText", "TFieldSetTextEvent", &TField::OnSetText);
    b.Event("OnValidate", "TFieldNotifyEvent", &TField::OnValidate);
}
// FieldClassOf returns the StaticClass of these classes when it maps a TFieldType to the class
// that CreateField instantiates.
DBV_IMPLEMENT_CLASS(TStringField)
DBV_IMPLEMENT_CLASS(TNumericField)
DBV_IMPLEMENT_CLASS(TIntegerField)
DBV_IMPLEMENT_CLASS(TSmallintField)
DBV_IMPLEMENT_CLASS(TWordField)
DBV_IMPLEMENT_CLASS(TAutoIncField)
DBV_IMPLEMENT_CLASS(TFloatField)
DBV_IMPLEMENT_CLASS(TCurrencyField)
DBV_IMPLEMENT_CLASS(TBCDField)
DBV_IMPLEMENT_CLASS(TBooleanField)
DBV_IMPLEMENT_CLASS(TDateTimeField)
DBV_IMPLEMENT_CLASS(TDateField)
DBV_IMPLEMENT_CLASS(TTimeField)
DBV_IMPLEMENT_CLASS(TBytesField)
DBV_IMPLEMENT_CLASS(TVarBytesField)
DBV_IMPLEMENT_CLASS(TBlobField)
DBV_IMPLEMENT_CLASS(TMemoField)
DBV_IMPLEMENT_CLASS(TGraphicField)

// ---- values ----

std::string VarToStr(const Variant& v) {
    // The case numbers follow the order of Variant's alternatives: bool, int64_t, double and
    // std::string. Any other index, whatever it holds, yields an empty string, so a null reads as
    // empty text. Booleans become the words "True" or "False".
    switch (v.index()) {
        case 1: return std::get<bool>(v) ? "True" : "False";
        case 2: return IntToStr(std::get<int64_t>(v));
        case 3: return FloatToStr(std::get<double>(v));
        case 4: return std::get<std::string>(v);
        default: return {};
    }
}

// Nulls are equal only to each other. Two values that are both int, double or bool are compared as
// doubles, so 1 equals true and 2 equals 2.0. Any other pairing is compared as text: int 5 against
// string "5" fails the numeric test on the string and then matches as "5" == "5".
bool VarEquals(const Variant& a, const Variant& b, bool caseInsensitive) {
    if (VarIsNull(a) || VarIsNull(b)) return VarIsNull(a) && VarIsNull(b);
    auto num = [](const Variant& v, double& out) {
        // Each branch uses the comma operator to store the converted number in out and return true
        // from the same statement.
        if (auto* i = std::get_if<int64_t>(&v)) return out = double(*i), true;
        if (auto* d = std::get_if<double>(&v)) return out = *d, true;
        if (auto* b = std::get_if<bool>(&v)) return out = *b ? 1 : 0, true;
        return false;
    };
    double x, y;
    if (num(a, x) && num(b, y)) return x == y;
    std::string s = VarToStr(a), t = VarToStr(b);
    return caseInsensitive ? SameText(s, t) : s == t;
}

const char* FieldTypeName(TFieldType t) {
    static const char* names[] = {"Unknown", "String",  "SmallInt", "Integer", "Word",     "Boolean",
                                  "Float",   "Currency", "BCD",      "Date",    "Time",     "DateTime",
                                  "Bytes",   "VarBytes", "AutoInc",  "Blob",    "Memo",     "Graphic",
                                  "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor"};
    // The table is indexed by the enum's value, so it must stay in enum order with ftCursor last.
    // Any value outside 0..ftCursor gets "Unknown" instead of reading past the array.
    return int(t) >= 0 && int(t) <= int(ftCursor) ? names[int(t)] : "Unknown";
}

const TClassInfo* FieldClassOf(TFieldType t) {
    // Several blob-like types share TBlobField, and CreateField later records the exact type
    // through SetBlobType. Types with no case, such as ftUnknown and ftCursor, give nullptr.
    switch (t) {
        case ftString: return &TStringField::StaticClass();
        case ftSmallint: return &TSmallintField::StaticClass();
        case ftInteger: return &TIntegerField::StaticClass();
        case ftWord: return &TWordField::StaticClass();
        case ftBoolean: return &TBooleanField::StaticClass();
        case ftFloat: return &TFloatField::StaticClass();
        case ftCurrency: return &TCurrencyField::StaticClass();
        case ftBCD: return &TBCDField::StaticClass();
        case ftDate: return &TDateField::StaticClass();
        case ftTime: return &TTimeField::StaticClass();
        case ftDateTime: return &TDateTimeField::StaticClass();
        case ftBytes: return &TBytesField::StaticClass();
        case ftVarBytes: return &TVarBytesField::StaticClass();
        case ftAutoInc: return &TAutoIncField::StaticClass();
        case ftMemo: return &TMemoField::StaticClass();
        case ftGraphic: return &TGraphicField::StaticClass();
        case ftBlob:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary: return &TBlobField::StaticClass();
        default: return nullptr;
    }
}

// ---- TField ----

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField() = default;

// A field freed before its dataset leaves the dataset's list (closing the dataset first).
void TField::BeforeDestruction() {
    // ds keeps the dataset pointer for both calls below. An error from Close is swallowed so that
    // the field is still taken out of the list. Close is skipped entirely while the dataset itself
    // is being destroyed.
    if (dataSet_) {
        TDataSet* ds = dataSet_;
        if (!ds->IsDestroying()) {
            try {
                ds->Close();
            } catch (...) {
            }
        }
        ds->RemoveField(this);
    }
    // This undoes the FreeNotification set in SetLookupDataSet, so the lookup dataset no longer
    // tries to notify this field once it is gone.
    if (lookupDataSet_) lookupDataSet_->RemoveFreeNotification(this);
    inherited::BeforeDestruction();
}

void TField::Notification(TComponent* AComponent, TOperation Operation) {
    inherited::Notification(AComponent, Operation);
    // This pairs with FreeNotification. When the lookup dataset is freed first, the field drops
    // its pointer rather than keep a dangling one.
    if (Operation == opRemove && AComponent == lookupDataSet_) lookupDataSet_ = nullptr;
}

bool TField::IsAlignmentStored() const {
    return alignment_ != (dynamic_cast<const TNumericField*>(this) ? taRightJustify : taLeftJustify);
}

TComponent* TField::GetParentComponent() const { return dataSet_; }

void TField::SetParentComponent(TComponent* Value) {
    // Parents that are not datasets are ignored silently.
    if (auto* ds = dynamic_cast<TDataSet*>(Value)) SetDataSet(ds);
}

void TField::SetDataSet(TDataSet* ds) {
    if (ds == dataSet_) return;
    // dataSet_ is not assigned here; it changes only through the datasets' RemoveField and
    // AddField. Each dataset's CheckInactive runs before its list is changed.
    if (dataSet_) dataSet_->CheckInactive(), dataSet_->RemoveField(this);
    if (ds) ds->CheckInactive(), ds->AddField(this);
}

void TField::SetFieldName(const std::string& v) {
    if (dataSet_) dataSet_->CheckInactive();
    fieldName_ = v;
}

void TField::SetSize(int v) {
    if (dataSet_) dataSet_->CheckInactive();
    size_ = v;
}

void TField::PropertyChanged(bool layout) {
    // Nothing is sent while the dataset is closed. A layout change tells listeners that columns
    // may have moved or resized; otherwise only the data display is refreshed.
    if (dataSet_ && dataSet_->GetActive()) dataSet_->DataEvent(layout ? deLayoutChange : deDataSetChange, 0);
}

void TField::SetDisplayLabel(const std::string& v) {
    // A label equal to the current field name is kept as an empty string rather than as a copy of
    // the name.
    displayLabel_ = v == fieldName_ ? std::string() : v;
    PropertyChanged(true);
}

// Zero or a negative width means unset, and the width then comes from the field type's
// DefaultWidth.
int TField::GetDisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
void TField::SetDisplayWidth(int v) {
    displayWidth_ = v;
    PropertyChanged(true);
}
void TField::SetAlignment(TAlignment v) {
    alignment_ = v;
    PropertyChanged(false);
}
void TField::SetVisible(bool v) {
    visible_ = v;
    PropertyChanged(true);
}

// -1 means the field belongs to no dataset, or is not in its list.
int TField::GetIndex() const { return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1; }
void TField::SetIndex(int v) {
    if (!dataSet_) return;
    // The target position is clamped to the list: with 5 fields, SetIndex(9) moves the field to
    // position 4, and SetIndex(-2) moves it to 0.
    dataSet_->Fields().Move(GetIndex(), std::clamp(v, 0, dataSet_->GetFieldCount() - 1));
    PropertyChanged(true);
}

void TField::SetFieldKind(TFieldKind v) {
    if (dataSet_) dataSet_->CheckInactive();
    fieldKind_ = v;
}

void TField::SetLookupDataSet(TDataSet* v) {
    if (dataSet_) dataSet_->CheckInactive();
    // A field cannot look up values in its own dataset; DatabaseError reports this before any
    // pointer changes.
    if (v && v == dataSet_) DatabaseError("Circular datalinks are not allowed");
    if (lookupDataSet_) lookupDataSet_->RemoveFreeNotification(this);
    lookupDataSet_ = v;
    if (v) v->FreeNotification(this);
}

// A read-only flag or a missing dataset always blocks changes. Calculated fields are writable only
// while the dataset is computing calculated fields, and lookup fields never are. Data fields
// follow the dataset's own CanModify.
bool TField::GetCanModify() const {
    if (readOnly_ || !dataSet_) return false;
    if (fieldKind_ == fkCalculated) return dataSet_->GetState() == dsCalcFields;
    if (fieldKind_ == fkLookup) return false;
    return dataSet_->GetCanModify();
}

void TField::FocusControl() {
    if (!dataSet_) return;
    TField* f = this;
    // The event argument is the address of a local TField pointer. Handlers read it as a TField**
    // that is valid only during this DataEvent call.
    dataSet_->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(&f));
}

bool TField::GetData(Variant& out) const {
    // GetData needs a dataset. It returns the dataset's answer, which IsNull reads as false for a
    // null value.
    if (!dataSet_) DatabaseError("Field '" + GetDisplayName() + "' has no dataset");
    return dataSet_->GetFieldData(const_cast<TField*>(this), out);
}

void TField::SetData(const Variant& v) {
    if (!dataSet_) DatabaseError("Field '" + GetDisplayName() + "' has no dataset");
    dataSet_->SetFieldData(this, v);
}

bool TField::IsNull() const {
    Variant v;
    return !GetData(v);
}

Variant TField::GetValue() const {
    Variant v;
    GetData(v);
    return v;
}

void TField::Validate() {
    if (OnValidate) OnValidate(this);
}

void TField::Change() {
    if (OnChange) OnChange(this);
}

// In the dsCalcFields state, a calculated or lookup field is written directly, with no checks,
// validation or change event. Any other write needs edit, insert or SetKey state and a writable
// data field. A non-null value first goes through the type's Normalize, which can reject it before
// anything is stored. The old value is kept so that a failing OnValidate can restore it before the
// error is rethrown. Only after validation succeeds is deFieldChange sent with this field.
void TField::SetValue(const Variant& raw) {
    if (!dataSet_) DatabaseError("Field '" + GetDisplayName() + "' has no dataset");
    TDataSetState st = dataSet_->GetState();
    bool calc = st == dsCalcFields && fieldKind_ != fkData;
    if (!calc) {
        if (st != dsEdit && st != dsInsert && st != dsSetKey) DatabaseError("Dataset not in edit or insert mode");
        if (readOnly_ || fieldKind_ == fkLookup || (fieldKind_ == fkCalculated))
            DatabaseError("Field '" + GetDisplayName() + "' cannot be modified");
    }
    // A null skips conversion, so clearing a field never fails in a type's Normalize.
    Variant v = VarIsNull(raw) ? raw : Normalize(raw);
    if (calc) {
        dataSet_->SetFieldData(this, v);
        return;
    }
    Variant old = GetValue();
    dataSet_->SetFieldData(this, v);
    try {
        Validate();
    } catch (...) {
        dataSet_->SetFieldData(this, old);
        throw;
    }
    dataSet_->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(this));
}

void TField::AccessError(const char* typeName) const {
    DatabaseError("Cannot access field '" + GetDisplayName() + "' as type " + typeName);
}

// The base class supports only reading as text, through VarToStr. The typed accessors below each
// report an access error naming the requested type, so a subclass must override every conversion
// it supports.
std::string TField::GetAsString() const {
    Variant v = GetValue();
    return VarToStr(v);
}
void TField::SetAsString(const std::string&) { AccessError("String"); }
int TField::GetAsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int) { AccessError("Integer"); }
double TField::GetAsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::GetAsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::GetAsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }

// The base text ignores the display flag, so edit text and display text are the same unless a
// subclass overrides this.
std::string TField::GetTextOf(bool) const { return GetAsString(); }

std::string TField::GetText() const {
    std::string s;
    // When an OnGetText handler is set, it replaces GetTextOf completely. The last argument tells
    // it whether display text (true) or edit text (false) is wanted.
    if (OnGetText) OnGetText(const_cast<TField*>(this), s, false);
    else s = GetTextOf(false);
    return s;
}

std::string TField::GetDisplayText() const {
    std::string s;
    if (OnGetText) OnGetText(const_cast<TField*>(this), s, true);
    else s = GetTextOf(true);
    return s;
}

void TField::SetText(const std::string& v) {
    // An OnSetText handler likewise replaces SetTextOf; the field does no parsing of its own in
    // that case.
    if (OnSetText) OnSetText(this, v);
    else SetTextOf(v);
}

bool TField::IsIndexField() const {
    // Only data fields can be index fields; the dataset decides which of them are.
    return dataSet_ && fieldKind_ == fkData && dataSet_->GetIsIndexField(this);
}

void TField::SetEditMask(const std::string& v) {
    // An unchanged mask returns early, so no needless DataEvent is sent to an active dataset.
    if (v == editMask_) return;
    editMask_ = v;
    PropertyChanged(false);
}

// ---- string ----

TStringField::TStringField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftString);
    // String fields start with a size of 20, which Normalize uses as the maximum length.
    SetSize(20);
}

std::string TStringField::GetTextOf(bool display) const {
    std::string s = GetAsString();
    // The edit mask shapes only display text. Edit text and AsString stay unformatted.
    if (display && !GetEditMaskPtr().empty()) return FormatMaskText(GetEditMaskPtr(), s);
    return s;
}

std::string TStringField::GetAsString() const {
    Variant v = GetValue();
    return VarToStr(v);
}

int TStringField::GetAsInteger() const {
    std::string s = Trim(GetAsString());
    long long n;
    // Trimmed text must parse as a 64-bit integer and also fit in int. "3000000000" parses but
    // exceeds INT32_MAX, so it throws EConvertError as well.
    if (!TryStrToInt64(s, n) || n < INT32_MIN || n > INT32_MAX)
        throw EConvertError("'" + s + "' is not a valid integer value");
    return int(n);
}

double TStringField::GetAsFloat() const {
    std::string s = Trim(GetAsString());
    double d;
    if (!TryStrToFloat(s, d)) throw EConvertError("'" + s + "' is not a valid floating point value");
    return d;
}
void TStringField::SetAsFloat(double v) { SetAsString(FloatToStr(v)); }

bool TStringField::GetAsBoolean() const {
    std::string s = GetAsString();
    // Only the first character decides, ignoring case: "yes" and "true" read as true, while "no",
    // "x" and empty text read as false.
    return !s.empty() && (UpCase(s[0]) == 'T' || UpCase(s[0]) == 'Y');
}

TDateTime TStringField::GetAsDateTime() const {
    std::string s = Trim(GetAsString());
    TDateTime d;
    // A bare date is tried first. Only if that fails is the full date and time parse attempted,
    // and its error is rethrown with a uniform message.
    if (TryStrToDate(s, d)) return d;
    try {
        return StrToDateTime(s);
    } catch (const EConvertError&) {
        throw EConvertError("'" + s + "' is not a valid date and time");
    }
}
void TStringField::SetAsDateTime(TDateTime v) { SetAsString(DateTimeToStr(v)); }

Variant TStringField::Normalize(const Variant& v) const {
    std::string s = VarToStr(v);
    // Text longer than a positive Size is cut to fit: with Size 5, "abcdefgh" is stored as
    // "abcde". A Size of 0 disables truncation, and empty text is stored as null.
    if (GetSize() > 0 && int(s.size()) > GetSize()) s.resize(size_t(GetSize()));
    if (s.empty()) return Variant{};
    return s;
}


// ---- numbers ----

TNumericField::TNumericField(TComponent* AOwner) : TField(AOwner) {
    // Numeric fields default to right alignment, which IsAlignmentStored treats as the value not
    // worth streaming. Valid characters start as signs and digits.
    SetAlignment(taRightJustify);
    TFieldChars chars;
    for (char c : std::string_view("+-0123456789")) chars.set(static_cast<unsigned char>(c));
    SetValidChars(chars);
}
void TNumericField::SetDisplayFormat(const std::string& v) {
    displayFormat_ = v;
    PropertyChanged(false);
}
void TNumericField::SetEditFormat(const std::string& v) {
    editFormat_ = v;
    PropertyChanged(false);
}

TIntegerField::TIntegerField(TComponent* AOwner) : TNumericField(AOwner) { SetDataType(ftInteger); SetSize(0); }
TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftSmallint);
    // typeMin_ and typeMax_ give the range Normalize enforces when no explicit min_/max_ is set.
    typeMin_ = -32768;
    typeMax_ = 32767;
}
TWordField::TWordField(TComponent* AOwner) : TIntegerField(AOwner) {
    SetDataType(ftWord);
    typeMin_ = 0;
    typeMax_ = 65535;
}
TAutoIncField::TAutoIncField(TComponent* AOwner) : TIntegerField(AOwner) { SetDataType(ftAutoInc); }

std::string TIntegerField::GetAsString() const {
    Variant v = GetValue();
    if (VarIsNull(v)) return {};
    return IntToStr(GetAsInteger());
}

// Doubles are truncated toward zero (3.9 gives 3, -3.9 gives -3), and booleans give 1 or 0. Null,
// strings and anything else read as 0.
int TIntegerField::GetAsInteger() const {
    Variant v = GetValue();
    if (auto* i = std::get_if<int64_t>(&v)) return int(*i);
    if (auto* d = std::get_if<double>(&v)) return int(*d);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    return 0;
}

void TIntegerField::SetAsString(const std::string& v) {
    std::string s = Trim(v);
    // Blank text clears the field to null rather than failing to parse.
    if (s.empty()) {
        Clear();
        return;
    }
    long long n;
    if (!TryStrToInt64(s, n)) throw EConvertError("'" + s + "' is not a valid integer value");
    SetValue(int64_t(n));
}

// llround rounds halves away from zero: 2.5 is stored as 3 and -2.5 as -3.
void TIntegerField::SetAsFloat(double v) { SetValue(int64_t(std::llround(v))); }

// Doubles must be whole numbers: 3.0 becomes 3, while 2.5 throws EConvertError. Strings are
// trimmed and parsed, and blank strings become null. The result is then checked against the
// allowed range.
Variant TIntegerField::Normalize(const Variant& v) const {
    int64_t n = 0;
    if (auto* i = std::get_if<int64_t>(&v)) n = *i;
    else if (auto* d = std::get_if<double>(&v)) {
        if (*d != std::floor(*d)) throw EConvertError("'" + FloatToStr(*d) + "' is not a valid integer value");
        n = int64_t(*d);
    } else if (auto* b = std::get_if<bool>(&v)) n = *b ? 1 : 0;
    else if (auto* s = std::get_if<std::string>(&v)) {
        std::string t = Trim(*s);
        if (t.empty()) return Variant{};
        long long x;
        if (!TryStrToInt64(t, x)) throw EConvertError("'" + t + "' is not a valid integer value");
        n = x;
    }
    int64_t lo = typeMin_, hi = typeMax_;
    // Setting both min_ and max_ to 0 means no explicit range, so the type range applies. For a
    // TSmallintField, 40000 is then rejected with the range -32768 to 32767. An explicit range of
    // exactly 0..0 therefore cannot be expressed.
    if (min_ != 0 || max_ != 0) lo = min_, hi = max_;
    if (n < lo || n > hi)
        DatabaseError(IntToStr(n) + " is not a valid value for field '" + GetDisplayName() +
                      "'. The allowed range is " + IntToStr(lo) + " to " + IntToStr(hi));
    return n;
}

TFloatField::TFloatField(TComponent* AOwner) : TNumericField(AOwner) {
    SetDataType(ftFloat);
    SetSize(0);
    // The separator of the settings at creation, as the platform's fields take it.
    TFieldChars chars = GetValidChars();
    for (char c : std::string_view("Ee")) chars.set(static_cast<unsigned char>(c));
    chars.set(static_cast<unsigned char>(FormatSettings().DecimalSeparator));
    SetValidChars(chars);
}
TCurrencyField::TCurrencyField(TComponent* AOwner) : TFloatField(AOwner) {
    SetDataType(ftCurrency);
    // currency_ makes the display text fall back to two decimals when no format is set.
    currency_ = true;
}
TBCDField::TBCDField(TComponent* AOwner) : TFloatField(AOwner) { SetDataType(ftBCD); }

double TFloatField::GetAsFloat() const {
    Variant v = GetValue();
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    return 0;
}

// The double is rounded, not truncated: 2.6 gives 3.
int TFloatField::GetAsInteger() const { return int(std::llround(GetAsFloat())); }

std::string TFloatField::GetAsString() const {
    Variant v = GetValue();
    if (VarIsNull(v)) return {};
    return FloatToStr(GetAsFloat());
}

std::string TFloatField::GetTextOf(bool display) const {
    Variant v = GetValue();
    if (VarIsNull(v)) return {};
    // Display text uses displayFormat_. Edit text uses editFormat_, or falls back to
    // displayFormat_ when editFormat_ is empty. With display "0.00" and no edit format, both texts
    // show 3.5 as "3.50".
    const std::string& fmt = display || editFormat_.empty() ? displayFormat_ : editFormat_;
    if (!fmt.empty()) return FormatFloat(fmt, GetAsFloat());
    // Without a format, a currency field's display text shows 3.5 as "3.50", while its edit text
    // stays "3.5".
    if (currency_ && display) return Format("%.2f", GetAsFloat());
    return FloatToStr(GetAsFloat());
}

std::string TNumericField::GetTextOf(bool display) const {
    Variant v = GetValue();
    if (VarIsNull(v)) return {};
    // The same format choice as in TFloatField applies. Without a format, the text comes from
    // GetAsString.
    const std::string& fmt = display || editFormat_.empty() ? displayFormat_ : editFormat_;
    if (!fmt.empty()) return FormatFloat(fmt, GetAsFloat());
    return GetAsString();
}

void TFloatField::SetAsString(const std::string& v) {
    std::string s = Trim(v);
    // Blank text clears the field to null.
    if (s.empty()) {
        Clear();
        return;
    }
    double d;
    if (!TryStrToFloat(s, d)) throw EConvertError("'" + s + "' is not a valid floating point value");
    SetValue(d);
}

void TFloatField::SetAsFloat(double v) { SetValue(v); }

Variant TFloatField::Normalize(const Variant& v) const {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    // Booleans become 1.0 or 0.0. Other values go through their text, and blank text becomes null.
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    std::string s = Trim(VarToStr(v));
    if (s.empty()) return Variant{};
    double d;
    if (!TryStrToFloat(s, d)) throw EConvertError("'" + s + "' is not a valid floating point value");
    return d;
}

// ---- Boolean ----

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBoolean); }

void TBooleanField::SetDisplayValues(const std::string& v) {
    // Pos is 1-based, so "Yes;No" gives p = 4, a true text of "Yes" and a false text of "No". Text
    // with no semicolon sets only the true text and leaves the false text empty. An empty string
    // restores "True" and "False".
    int p = Pos(";", v);
    if (p == 0) {
        trueText_ = v;
        falseText_.clear();
    } else {
        trueText_ = v.substr(0, size_t(p - 1));
        falseText_ = v.substr(size_t(p));
    }
    if (v.empty()) trueText_ = "True", falseText_ = "False";
    displayValues_ = v;
    PropertyChanged(false);
}

bool TBooleanField::GetAsBoolean() const {
    Variant v = GetValue();
    if (auto* b = std::get_if<bool>(&v)) return *b;
    return false;  // null reads False
}

std::string TBooleanField::GetAsString() const {
    Variant v = GetValue();
    if (VarIsNull(v)) return {};
    // A non-null value shows as the configured true or false text, not as VarToStr's words.
    return GetAsBoolean() ? trueText_ : falseText_;
}

void TBooleanField::SetAsString(const std::string& v) {
    std::string s = Trim(v);
    if (s.empty()) {
        Clear();
        return;
    }
    // The input must be a case-insensitive prefix of a non-empty display text. With "Yes;No", "y"
    // stores true and "n" stores false, while "Yess" is too long to match. The true text is tried
    // first, so a prefix shared by both texts reads as true.
    auto prefixOf = [&](const std::string& text) {
        return !text.empty() && s.size() <= text.size() && SameText(text.substr(0, s.size()), s);
    };
    if (prefixOf(trueText_)) SetValue(true);
    else if (prefixOf(falseText_)) SetValue(false);
    else throw EConvertError("'" + s + "' is not a valid boolean value for field '" + GetDisplayName() + "'");
}

Variant TBooleanField::Normalize(const Variant& v) const {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    // Numbers are true when nonzero. Text must match a display text or True/False/T/F/Y/N exactly,
    // ignoring case; unlike SetAsString, no prefix is accepted.
    if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0;
    std::string s = Trim(VarToStr(v));
    if (s.empty()) return Variant{};
    if (SameText(s, trueText_) || SameText(s, "True") || SameText(s, "T") || SameText(s, "Y")) return true;
    if (SameText(s, falseText_) || SameText(s, "False") || SameText(s, "F") || SameText(s, "N")) return false;
    throw EConvertError("'" + s + "' is not a valid boolean value for field '" + GetDisplayName() + "'");
}

// ---- dates ----

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftDateTime); }
TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftDate); }
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner) { SetDataType(ftTime); }

void TDateTimeField::SetDisplayFormat(const std::string& v) {
    displayFormat_ = v;
    PropertyChanged(false);
}

TDateTime TDateTimeField::GetAsDateTime() const {
    Variant v = GetValue();
    // Only a stored double counts; null and any other alternative read as 0.
    if (auto* d = std::get_if<double>(&v)) return *d;
    return 0;  // null reads 0
}

void TDateTimeField::SetAsDateTime(TDateTime v) { SetValue(v); }

// AsString is the same as the edit text, so displayFormat_ never affects it.
std::string TDateTimeField::GetAsString() const { return GetTextOf(false); }

std::string TDateTimeField::GetTextOf(bool display) const {
    Variant v = GetValue();
    if (VarIsNull(v)) return {};
    TDateTime d = GetAsDateTime();
    // displayFormat_ applies only to display text. Otherwise the text form follows the data type:
    // date only, time only, or both.
    if (display && !displayFormat_.empty()) return FormatDateTime(displayFormat_, d);
    switch (GetDataType()) {
        case ftDate: return DateToStr(d);
        case ftTime: return TimeToStr(d);
        default: return DateTimeToStr(d);
    }
}

void TDateTimeField::SetAsString(const std::string& v) {
    std::string s = Trim(v);
    if (s.empty()) {
        Clear();
        return;
    }
    // SetValue runs Normalize again on the resulting double, which leaves it unchanged.
    SetValue(Normalize(s));
}

Variant TDateTimeField::Normalize(const Variant& v) const {
    // Date fields drop the time of day: 45000.75 is stored as 45000.0. Integers are taken as
    // whole-day values.
    if (auto* d = std::get_if<double>(&v)) return GetDataType() == ftDate ? std::floor(*d) : *d;
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    std::string s = Trim(VarToStr(v));
    if (s.empty()) return Variant{};
    TDateTime d;
    switch (GetDataType()) {
        case ftDate:
            if (!TryStrToDate(s, d)) throw EConvertError("'" + s + "' is not a valid date");
            return d;
        case ftTime:
            if (!TryStrToTime(s, d)) throw EConvertError("'" + s + "' is not a valid time");
            return d;
        default:
            try {
                return StrToDateTime(s);
            } catch (const EConvertError&) {
                throw EConvertError("'" + s + "' is not a valid date and time");
            }
    }
}

// ---- bytes and blobs ----

TBytesField::TBytesField(TComponent* AOwner) : TField(AOwner) {
    SetDataType(ftBytes);
    // Byte fields start with a size of 16.
    SetSize(16);
}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBytesField(AOwner) { SetDataType(ftVarBytes); }

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner) { SetDataType(ftBlob); }
TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftMemo); }
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner) { SetDataType(ftGraphic); }

std::string TBlobField::GetAsString() const {
    Variant v = GetValue();
    return VarToStr(v);
}

// An empty string is stored as null rather than as an empty value.
void TBlobField::SetAsString(const std::string& v) { SetValue(v.empty() ? Variant{} : Variant{v}); }

std::string TBlobField::GetTextOf(bool display) const {
    if (!display) return GetAsString();
    // A blob shows its kind, in capitals when it holds data.
    std::string kind = GetDataType() == ftMemo ? "(Memo)" : GetDataType() == ftGraphic ? "(Graphic)" : "(Blob)";
    // Fields whose type is neither ftMemo nor ftGraphic, such as ftFmtMemo, all show the Blob
    // label.
    return IsNull() ? kind : UpperCase(kind);
}

// ---- TFields ----

TField* TFields::FindField(std::string_view name) const {
    // Names match ignoring case, and the first match wins; a missing name gives nullptr.
    for (TField* f : list_)
        if (SameText(f->GetFieldName(), name)) return f;
    return nullptr;
}

TField* TFields::FieldByName(std::string_view name) const {
    TField* f = FindField(name);
    // Unlike FindField, a missing name is reported through DatabaseError.
    if (!f) DatabaseError("Field '" + std::string(name) + "' not found");
    return f;
}

TField* TFields::FieldByNumber(int fieldNo) const {
    // This is a linear search by the number taken from the field definition; a missing number
    // gives nullptr.
    for (TField* f : list_)
        if (f->GetFieldNo() == fieldNo) return f;
    return nullptr;
}

int TFields::IndexOf(const TField* f) const {
    auto it = std::find(list_.begin(), list_.end(), f);
    return it == list_.end() ? -1 : int(it - list_.begin());
}

// Add does not check for duplicates, and Remove erases only the first occurrence; a pointer not in
// the list is ignored.
void TFields::Add(TField* f) { list_.push_back(f); }
void TFields::Remove(TField* f) {
    auto it = std::find(list_.begin(), list_.end(), f);
    if (it != list_.end()) list_.erase(it);
}
void TFields::Move(int from, int to) {
    // A negative from is ignored, but to is not checked here, so callers must pass a valid slot,
    // as SetIndex does by clamping. On [A,B,C], Move(0,2) erases A to get [B,C] and then inserts
    // it at 2, giving [B,C,A].
    if (from < 0 || from == to) return;
    TField* f = list_[size_t(from)];
    list_.erase(list_.begin() + from);
    list_.insert(list_.begin() + to, f);
}

// ---- definitions ----

TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataSet) const {
    // A type with no field class creates nothing and returns nullptr.
    const TClassInfo* c = FieldClass();
    if (!c) return nullptr;
    auto* f = static_cast<TField*>(c->CreateInstance(owner));
    try {
        f->SetFieldName(Name);
        // Size is copied only for types where it is the capacity: strings, byte arrays and blobs.
        if (DataType == ftString || DataType == ftBytes || DataType == ftVarBytes || f->IsBlob()) f->SetSize(Size);
        // Plain TBlobField instances record the exact definition type, such as ftFmtMemo, because
        // FieldClassOf maps several types to that one class.
        if (auto* b = dynamic_cast<TBlobField*>(f); b && !dynamic_cast<TMemoField*>(f) && !dynamic_cast<TGraphicField*>(f))
            b->SetBlobType(DataType);
        if (auto* fl = dynamic_cast<TFloatField*>(f); fl && Precision > 0) fl->SetPrecision(Precision);
        f->SetRequired(Required);
        f->SetFieldNoInternal(FieldNo);
        dataSet->AddField(f);
    } catch (...) {
        f->Free();
        throw;
    }
    return f;
}

void TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
    // Names are unique ignoring case, so "ID" and "id" clash.
    if (IndexOf(name) >= 0) DatabaseError("Duplicate field name '" + name + "'");
    TFieldDef d;
    d.Name = name;
    d.DataType = type;
    d.Size = size;
    d.Required = required;
    // Field numbers are 1-based positions in creation order: the third definition added gets
    // FieldNo 3.
    d.FieldNo = Count() + 1;
    items_.push_back(d);
}

int TFieldDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].Name, name)) return int(i);
    return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) {
    int i = IndexOf(name);
    // Unlike IndexOf, a missing name is reported through DatabaseError rather than returned as -1.
    if (i < 0) DatabaseError("Field '" + std::string(name) + "' not found");
    return &items_[size_t(i)];
}

void TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
    TIndexDef d;
    d.Name = name;
    // With ixExpression, the text is kept as an expression and Fields stays empty; otherwise it is
    // a field list. No duplicate check is made, unlike TFieldDefs::Add.
    if (options.Contains(ixExpression)) d.Expression = fields;
    else d.Fields = fields;
    d.Options = options;
    items_.push_back(d);
}

int TIndexDefs::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i].Name, name)) return int(i);
    return -1;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view fields) {
    for (auto& d : items_)
        if (SameText(d.Fields, fields) || (!d.Expression.empty() && SameText(d.Expression, fields))) return &d;
    DatabaseError("No index for fields '" + std::string(fields) + "'");
}

// Datasets without indexes have none to read; a table fills the list from its index files.
void TIndexDefs::Update() {
    // Reader is an optional callback that fills the list. updated_ is set even when there is none,
    // so an empty list also counts as updated.
    if (Reader) Reader(*this);
    updated_ = true;
}

}  // namespace vcl
