/*
 * Implements the data grid's column model: the published property tables, the column title, the
 * column and the grid's column collection. Each look (caption, colour, font, alignment, width,
 * read-only) is computed from the grid or field on every read until it is set; setting it records
 * a flag in the owning column's assignedValues_, and that flag also decides whether the property
 * is stored. Setters then call ColumnChanged, which reports layout changes through the collection
 * and look-only changes straight to the grid. Fonts are objects kept in step with the grid by
 * RefreshDefaultFont, whose refreshingFont_ guard keeps that copy from counting as an assignment.
 */
#include "dbctrls/dbgrid_columns.h"

#include "classes/rtti.h"
#include "dbctrls/dbgrids.h"

namespace vcl {

// Each title property with a StoredIf is written only when that look was assigned, so a title that
// follows the grid and field writes none of them.
DBV_PUBLISHED(TColumnTitle) {
    b.Enum("Alignment", &TColumnTitle::GetAlignment, &TColumnTitle::SetAlignment, taLeftJustify)
        .StoredIf(&TColumnTitle::IsAlignmentStored);
    b.String("Caption", &TColumnTitle::GetCaption, &TColumnTitle::SetCaption)
        .StoredIf(&TColumnTitle::IsCaptionStored);
    ColorProp(b, "Color", &TColumnTitle::GetColor, &TColumnTitle::SetColor, clBtnFace)
        .StoredIf(&TColumnTitle::IsColorStored);
    b.Object("Font", &TColumnTitle::GetFont, &TColumnTitle::SetFont)
        .StoredIf(&TColumnTitle::IsFontStored);
}

DBV_PUBLISHED(TColumn) {
    b.Enum("Alignment", &TColumn::GetAlignment, &TColumn::SetAlignment, taLeftJustify)
        .StoredIf(&TColumn::IsAlignmentStored);
    b.Enum("ButtonStyle", &TColumn::GetButtonStyle, &TColumn::SetButtonStyle, cbsAuto);
    ColorProp(b, "Color", &TColumn::GetColor, &TColumn::SetColor, clWindow)
        .StoredIf(&TColumn::IsColorStored);
    b.Int("DropDownRows", &TColumn::GetDropDownRows, &TColumn::SetDropDownRows, 7);
    b.String("FieldName", &TColumn::GetFieldName, &TColumn::SetFieldName);
    b.Object("Font", &TColumn::GetFont, &TColumn::SetFont).StoredIf(&TColumn::IsFontStored);
    b.Object("PickList", &TColumn::GetPickList, &TColumn::SetPickList);
    b.Bool("ReadOnly", &TColumn::GetReadOnly, &TColumn::SetReadOnly, false)
        .StoredIf(&TColumn::IsReadOnlyStored);
    b.Object("Title", &TColumn::GetTitle, &TColumn::SetTitle);
    b.Bool("Visible", &TColumn::GetVisible, &TColumn::SetVisible, true);
    b.Int("Width", &TColumn::GetWidth, &TColumn::SetWidth, 64).StoredIf(&TColumn::IsWidthStored);
}

DBV_PUBLISHED(TDBGridColumns) {}

// ---- TColumnTitle ----

// The column takes the grid's title font for it once the column is complete.
TColumnTitle::TColumnTitle(TColumn* column) : column_(column), font_(Create<TFont>()) {
    // Any font change reaches FontChanged, which marks the font assigned unless RefreshDefaultFont
    // is doing the copy.
    font_->OnChange = [this](TObject*) { FontChanged(); };
}

TColumnTitle::~TColumnTitle() { font_->Free(); }

TPersistent* TColumnTitle::GetOwner() const { return column_; }

// Copies only the looks the source had assigned and leaves the others here untouched;
// TColumn::Assign clears this title's looks first for that reason. A source title without a column
// reports nothing assigned, so nothing is copied from it.
void TColumnTitle::Assign(TPersistent* Source) {
    auto* s = dynamic_cast<TColumnTitle*>(Source);
    if (!s) return TPersistent::Assign(Source);
    if (s->IsAlignmentStored()) SetAlignment(s->GetAlignment());
    if (s->IsColorStored()) SetColor(s->GetColor());
    if (s->IsCaptionStored()) SetCaption(s->GetCaption());
    if (s->IsFontStored()) SetFont(s->GetFont());
}

// A null column counts as having nothing assigned.
static bool Assigned(const TColumn* c, TColumnValue v) {
    return c && c->GetAssignedValues().Contains(v);
}

std::string TColumnTitle::DefaultCaption() const {
    if (!column_) return {};
    // The field's display name wins; with no field found (link inactive or no match) the raw
    // FieldName is used, which may be empty.
    if (TField* f = column_->GetField()) return f->GetDisplayName();
    return column_->GetFieldName();
}

TColor TColumnTitle::DefaultColor() const {
    TCustomDBGrid* g = column_ ? column_->GetGrid() : nullptr;
    return g ? g->GetFixedColor() : clBtnFace;
}

std::string TColumnTitle::GetCaption() const {
    // A title without a column has nowhere to record assignments, so it always returns its own
    // caption_.
    return Assigned(column_, cvTitleCaption) || !column_ ? caption_ : DefaultCaption();
}
void TColumnTitle::SetCaption(const std::string& v) {
    // Returns early only when already assigned and equal. Setting the value the title already
    // shows still marks it assigned: a title showing "Name" given SetCaption("Name") gains
    // cvTitleCaption and is stored from then on.
    if (Assigned(column_, cvTitleCaption) && caption_ == v) return;
    caption_ = v;
    if (column_) {
        column_->AddAssigned(cvTitleCaption);
        column_->ColumnChanged(false);
    }
}

TColor TColumnTitle::GetColor() const {
    return Assigned(column_, cvTitleColor) || !column_ ? color_ : DefaultColor();
}
void TColumnTitle::SetColor(TColor v) {
    if (Assigned(column_, cvTitleColor) && color_ == v) return;
    color_ = v;
    if (column_) {
        column_->AddAssigned(cvTitleColor);
        column_->ColumnChanged(false);
    }
}

// An unassigned font is kept equal to the grid's title font by the grid (it refreshes the
// columns when that font changes), so reading it costs nothing while painting.
TFont* TColumnTitle::GetFont() const { return font_; }
// The copy goes through font_'s OnChange, so a change made here marks the font assigned.
void TColumnTitle::SetFont(TFont* v) { font_->Assign(v); }

TAlignment TColumnTitle::GetAlignment() const {
    return Assigned(column_, cvTitleAlignment) || !column_ ? alignment_ : DefaultAlignment();
}
void TColumnTitle::SetAlignment(TAlignment v) {
    if (Assigned(column_, cvTitleAlignment) && alignment_ == v) return;
    alignment_ = v;
    if (column_) {
        column_->AddAssigned(cvTitleAlignment);
        column_->ColumnChanged(false);
    }
}

// An assigned font is left alone so the user's font survives grid font changes.
void TColumnTitle::RefreshDefaultFont() {
    if (Assigned(column_, cvTitleFont)) return;
    TCustomDBGrid* g = column_ ? column_->GetGrid() : nullptr;
    if (!g) return;
    refreshingFont_ = true;
    font_->Assign(g->GetTitleFont());
    refreshingFont_ = false;
}

void TColumnTitle::FontChanged() {
    // Without a column there is no set to record the assignment in.
    if (refreshingFont_ || !column_) return;
    column_->AddAssigned(cvTitleFont);
    // A font change counts as layout because DefaultWidth measures the caption with the title
    // font.
    column_->ColumnChanged(true);
}

// The flags are snapshotted to tell afterwards whether anything was assigned. color_ and
// alignment_ keep their old values but are hidden, since the getters return defaults while
// unassigned. The font is refreshed after cvTitleFont is removed, so RefreshDefaultFont no longer
// returns early.
void TColumnTitle::RestoreDefaults() {
    if (!column_) return;
    TColumnValues v = column_->assignedValues_;
    column_->assignedValues_ -= {cvTitleColor, cvTitleCaption, cvTitleAlignment, cvTitleFont};
    caption_.clear();
    RefreshDefaultFont();
    // Notifies only if something was cleared, as a layout change only when the font was assigned.
    if (v != column_->assignedValues_) column_->ColumnChanged(v.Contains(cvTitleFont));
}

bool TColumnTitle::IsCaptionStored() const { return Assigned(column_, cvTitleCaption); }
bool TColumnTitle::IsColorStored() const { return Assigned(column_, cvTitleColor); }
bool TColumnTitle::IsFontStored() const { return Assigned(column_, cvTitleFont); }
bool TColumnTitle::IsAlignmentStored() const { return Assigned(column_, cvTitleAlignment); }

// ---- TColumn ----

TColumn::TColumn(TCollection* Collection)
    : TCollectionItem(Collection), font_(Create<TFont>()), pickList_(Create<TStringList>()),
      title_(Create<TColumnTitle>(this)) {
    // Both fonts are synced to the grid (none while outside a grid) before the column's OnChange
    // handler is attached, so this first copy does not mark the column font assigned.
    RefreshDefaultFont();
    title_->RefreshDefaultFont();
    font_->OnChange = [this](TObject*) { FontChanged(); };
}

TColumn::~TColumn() {
    title_->Free();
    pickList_->Free();
    font_->Free();
}

TCustomDBGrid* TColumn::GetGrid() const {
    // Null when the column has no collection or its collection is not a TDBGridColumns.
    auto* cols = dynamic_cast<TDBGridColumns*>(Collection());
    return cols ? cols->GetGrid() : nullptr;
}

std::string TColumn::GetDisplayName() const {
    // Falls back to the inherited display name while FieldName is empty.
    return fieldName_.empty() ? TCollectionItem::GetDisplayName() : fieldName_;
}

void TColumn::Assign(TPersistent* Source) {
    auto* s = dynamic_cast<TColumn*>(Source);
    if (!s) return TCollectionItem::Assign(Source);
    // The update bracket gathers the many ColumnChanged calls below; the catch keeps BeginUpdate
    // and EndUpdate balanced when a setter throws.
    if (Collection()) Collection()->BeginUpdate();
    try {
        // Clearing first makes looks unassigned on the source end up unassigned here instead of
        // keeping this column's old values.
        RestoreDefaults();
        SetFieldName(s->GetFieldName());
        if (s->assignedValues_.Contains(cvColor)) SetColor(s->GetColor());
        if (s->assignedValues_.Contains(cvWidth)) SetWidth(s->GetWidth());
        if (s->assignedValues_.Contains(cvFont)) SetFont(s->GetFont());
        if (s->assignedValues_.Contains(cvAlignment)) SetAlignment(s->GetAlignment());
        if (s->assignedValues_.Contains(cvReadOnly)) SetReadOnly(s->GetReadOnly());
        // These settings are not tracked in assignedValues_, so they are copied unconditionally.
        SetButtonStyle(s->GetButtonStyle());
        SetDropDownRows(s->GetDropDownRows());
        pickList_->Assign(s->pickList_);
        SetVisible(s->GetVisible());
        title_->Assign(s->title_);
    } catch (...) {
        if (Collection()) Collection()->EndUpdate();
        throw;
    }
    if (Collection()) Collection()->EndUpdate();
}

TField* TColumn::GetField() const {
    // fieldChecked_ is set only after a lookup with an active link, so a call made while the link
    // is inactive is retried next time. A name with no match caches null until ResetField.
    if (fieldChecked_) return field_;
    TCustomDBGrid* g = GetGrid();
    if (!g || fieldName_.empty() || !g->GetDataLink()->GetActive()) return nullptr;
    TDataSet* ds = g->GetDataLink()->GetDataSet();
    field_ = ds ? ds->FindField(fieldName_) : nullptr;
    fieldChecked_ = true;
    // Registers the grid with the field's FreeNotification.
    if (field_) field_->FreeNotification(g);
    return field_;
}

void TColumn::SetField(TField* v) {
    if (v == field_ && fieldChecked_) return;
    field_ = v;
    // Setting null clears the cache so the next GetField searches again by the kept fieldName_,
    // which stays unchanged.
    fieldChecked_ = v != nullptr;
    if (v) {
        fieldName_ = v->GetFieldName();
        if (TCustomDBGrid* g = GetGrid()) v->FreeNotification(g);
    }
    ColumnChanged(true);
}

void TColumn::SetFieldName(const std::string& v) {
    if (fieldName_ == v) return;
    fieldName_ = v;
    ResetField();
    ColumnChanged(true);
}

// For example, DisplayWidth 10 with a 7-pixel "0" gives 70; a caption measuring 80 with titles
// shown raises it to 80; the result is 84.
int TColumn::DefaultWidth() const {
    TCustomDBGrid* g = GetGrid();
    if (!g) return 64;
    TField* f = GetField();
    if (!f) return g->GetDefaultColWidth();
    TCanvas& c = g->MeasureCanvas();
    // This sets the font on the grid's shared measuring canvas, so each measurement sets its font
    // first.
    c.SetFont(GetFont());
    int w = f->GetDisplayWidth() * c.TextWidth("0");
    if (g->GetOptions().Contains(dgTitles)) {
        c.SetFont(title_->GetFont());
        w = std::max(w, c.TextWidth(title_->GetCaption()));
    }
    return w + 4;
}

// width_ is ignored until a width is assigned, so its initial 64 never shows on its own.
int TColumn::GetWidth() const { return assignedValues_.Contains(cvWidth) ? width_ : DefaultWidth(); }
void TColumn::SetWidth(int v) {
    if (assignedValues_.Contains(cvWidth) && width_ == v) return;
    width_ = v;
    assignedValues_.Include(cvWidth);
    // A width change is reported as layout, unlike colour, alignment and read-only.
    ColumnChanged(true);
}

TColor TColumn::DefaultColor() const {
    TCustomDBGrid* g = GetGrid();
    return g ? g->GetColor() : clWindow;
}
TColor TColumn::GetColor() const { return assignedValues_.Contains(cvColor) ? color_ : DefaultColor(); }
void TColumn::SetColor(TColor v) {
    if (assignedValues_.Contains(cvColor) && color_ == v) return;
    color_ = v;
    assignedValues_.Include(cvColor);
    ColumnChanged(false);
}

TFont* TColumn::DefaultFont() const {
    TCustomDBGrid* g = GetGrid();
    // Outside a grid the column's own font is the default.
    return g ? g->GetFont() : font_;
}
// Kept equal to the grid's font while unassigned (see TColumnTitle::GetFont).
TFont* TColumn::GetFont() const { return font_; }
void TColumn::SetFont(TFont* v) { font_->Assign(v); }

void TColumn::RefreshDefaultFont() {
    if (assignedValues_.Contains(cvFont)) return;
    TCustomDBGrid* g = GetGrid();
    if (!g) return;
    refreshingFont_ = true;
    font_->Assign(g->GetFont());
    refreshingFont_ = false;
}

// The flag keeps RefreshDefaultFont's copy from counting as an assignment.
void TColumn::FontChanged() {
    if (refreshingFont_) return;
    assignedValues_.Include(cvFont);
    ColumnChanged(true);
}

TAlignment TColumn::DefaultAlignment() const {
    TField* f = GetField();
    return f ? f->GetAlignment() : taLeftJustify;
}
TAlignment TColumn::GetAlignment() const {
    return assignedValues_.Contains(cvAlignment) ? alignment_ : DefaultAlignment();
}
void TColumn::SetAlignment(TAlignment v) {
    if (assignedValues_.Contains(cvAlignment) && alignment_ == v) return;
    alignment_ = v;
    assignedValues_.Include(cvAlignment);
    ColumnChanged(false);
}

bool TColumn::DefaultReadOnly() const {
    TCustomDBGrid* g = GetGrid();
    TField* f = GetField();
    // True when either the grid or the field is read-only; false with neither.
    return (g && g->GetReadOnly()) || (f && f->GetReadOnly());
}
bool TColumn::GetReadOnly() const {
    return assignedValues_.Contains(cvReadOnly) ? readOnly_ : DefaultReadOnly();
}
void TColumn::SetReadOnly(bool v) {
    if (assignedValues_.Contains(cvReadOnly) && readOnly_ == v) return;
    readOnly_ = v;
    assignedValues_.Include(cvReadOnly);
    ColumnChanged(false);
}

void TColumn::SetButtonStyle(TColumnButtonStyle v) {
    v = ToEnum<TColumnButtonStyle>(v);
    if (buttonStyle_ == v) return;
    buttonStyle_ = v;
    ColumnChanged(false);
}

void TColumn::SetPickList(TStrings* v) {
    // A null list clears the pick list.
    if (v) pickList_->Assign(v);
    else pickList_->Clear();
}

void TColumn::SetVisible(bool v) {
    if (visible_ == v) return;
    visible_ = v;
    ColumnChanged(true);
}

// Only the title flags are kept, so the title's RestoreDefaults can still see and clear them and
// send its own notification. The column font needs a refresh only if it had been assigned, because
// an unassigned one already follows the grid.
void TColumn::RestoreDefaults() {
    bool fontAssigned = assignedValues_.Contains(cvFont);
    TColumnValues titleValues = assignedValues_ * TColumnValues{cvTitleColor, cvTitleCaption,
                                                                  cvTitleAlignment, cvTitleFont};
    assignedValues_ = titleValues;
    title_->RestoreDefaults();
    if (fontAssigned) RefreshDefaultFont();
    ColumnChanged(true);
}

void TColumn::ColumnChanged(bool layout) {
    // Outside a collection nothing is told. Changed(false) reports this item alone, which the
    // collection passes to Update and so to the grid's ColumnsChanged.
    if (!Collection()) return;
    if (layout) Changed(false);
    else if (TCustomDBGrid* g = GetGrid()) g->ColumnLookChanged(this);
}

// ---- TDBGridColumns ----

TDBGridColumns::TDBGridColumns(TCustomDBGrid* Grid, const TClassInfo& ColumnClass)
    : TCollection(ColumnClass), grid_(Grid) {
    SetPropName("Columns");
}

TPersistent* TDBGridColumns::GetOwner() const { return grid_; }

TDBGridColumnsState TDBGridColumns::GetState() const {
    // Only the first column is checked and an empty collection is csDefault; Notify keeps
    // grid-made and user columns from being mixed when a stored column is added.
    return GetCount() > 0 && Items(0)->IsStored() ? csCustomized : csDefault;
}

void TDBGridColumns::SetState(TDBGridColumnsState v) {
    v = ToEnum<TDBGridColumnsState>(v);
    if (v == GetState()) return;
    if (v == csDefault) {
        Clear();  // the grid's layout builds its default columns
    } else {
        BeginUpdate();
        try {
            // Marking every column stored turns grid-made columns into the user's, so GetState
            // reports csCustomized.
            for (int i = 0; i < GetCount(); ++i) Items(i)->SetStored(true);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
    }
}

void TDBGridColumns::RestoreDefaults() {
    BeginUpdate();
    try {
        // The bracket batches the changes from every column into one update.
        for (int i = 0; i < GetCount(); ++i) Items(i)->RestoreDefaults();
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Without a grid or dataset the result is an empty collection. New columns keep stored_ true, so
// the rebuilt set counts as customised.
void TDBGridColumns::RebuildColumns() {
    TDataSet* ds = grid_ ? grid_->GetDataLink()->GetDataSet() : nullptr;
    BeginUpdate();
    try {
        Clear();
        if (ds)
            for (TField* f : ds->Fields().List()) Add()->SetFieldName(f->GetFieldName());
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

int TDBGridColumns::IndexOfField(const TField* f) const {
    // Compares each column's GetField result by pointer, so columns whose lookup finds nothing are
    // skipped; a null field gives -1.
    if (!f) return -1;
    for (int i = 0; i < GetCount(); ++i)
        if (Items(i)->GetField() == f) return i;
    return -1;
}

void TDBGridColumns::Update(TCollectionItem* Item) {
    // static_cast keeps a null Item null for the grid.
    if (grid_) grid_->ColumnsChanged(static_cast<TColumn*>(Item));
}

void TDBGridColumns::Notify(TCollectionItem* Item, TCollectionNotification Action) {
    // A column the user adds makes the columns the user's: the grid's own columns go first.
    if (Action == cnAdded && grid_ && !grid_->BuildingDefaultColumns()) {
        auto* c = static_cast<TColumn*>(Item);
        // Runs only for a stored column added beside grid-made ones. Deleting from the end keeps
        // the remaining indices valid: three default columns plus the new one delete indices 2, 1,
        // 0, leaving only the new column.
        if (c->IsStored() && GetCount() > 1 && !Items(0)->IsStored()) {
            BeginUpdate();
            for (int i = GetCount() - 1; i >= 0; --i)
                if (!Items(i)->IsStored()) Delete(i);
            EndUpdate();
        }
    }
    // The base notification runs after the grid-made columns are gone.
    TCollection::Notify(Item, Action);
}

}  // namespace vcl
