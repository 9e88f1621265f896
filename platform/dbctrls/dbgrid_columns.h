// The data grid's column model: a column shows one field of the grid's dataset with its own
// width, colours, fonts and editing settings; the title describes the column's heading. The
// collection is either in its default state (one column per visible field, rebuilt whenever
// the dataset's fields change, never stored) or customised (the columns the user made, kept
// and stored as they are).
#pragma once
#include <string>

#include "classes/collection.h"
#include "classes/lists.h"
#include "data/db.h"
#include "graphics/graphics.h"

namespace vcl {

class TCustomDBGrid;
class TColumn;

// Which of a column's looks were set on the column itself rather than taken from the grid or
// the field.
DBV_ENUM(TColumnValue, cvColor, cvWidth, cvFont, cvAlignment, cvReadOnly, cvTitleColor,
         cvTitleCaption, cvTitleAlignment, cvTitleFont);
using TColumnValues = TSet<TColumnValue>;
// cbsAuto picks the editor by the field and the pick list; cbsEllipsis shows a button that
// raises OnEditButtonClick; cbsNone never shows a button or list.
DBV_ENUM(TColumnButtonStyle, cbsAuto, cbsEllipsis, cbsNone);
DBV_ENUM(TDBGridColumnsState, csDefault, csCustomized);

// The heading of a column.
class TColumnTitle : public TPersistent {
    DBV_CLASS(TColumnTitle, TPersistent)
public:
    explicit TColumnTitle(TColumn* column = nullptr);
    ~TColumnTitle() override;
    void Assign(TPersistent* Source) override;
    TPersistent* GetOwner() const override;

    TColumn* GetColumn() const { return column_; }
    std::string GetCaption() const;
    void SetCaption(const std::string& v);
    TColor GetColor() const;
    void SetColor(TColor v);
    TFont* GetFont() const;
    void SetFont(TFont* v);
    TAlignment GetAlignment() const;
    void SetAlignment(TAlignment v);

    // The values taken when nothing was set on the title.
    std::string DefaultCaption() const;
    TColor DefaultColor() const;
    TAlignment DefaultAlignment() const { return taLeftJustify; }
    void RestoreDefaults();
    // Brings an unassigned font in line with the grid's title font.
    void RefreshDefaultFont();

    bool IsCaptionStored() const;
    bool IsColorStored() const;
    bool IsFontStored() const;
    bool IsAlignmentStored() const;

private:
    void FontChanged();
    TColumn* column_;
    std::string caption_;
    TFont* font_;
    TColor color_ = clBtnFace;
    TAlignment alignment_ = taLeftJustify;
    bool refreshingFont_ = false;
};

class TColumn : public TCollectionItem {
    DBV_CLASS(TColumn, TCollectionItem)
public:
    explicit TColumn(TCollection* Collection);
    ~TColumn() override;
    void Assign(TPersistent* Source) override;
    std::string GetDisplayName() const override;

    // The grid the column belongs to (null outside a grid's collection).
    TCustomDBGrid* GetGrid() const;
    // The field shown: found by FieldName in the grid's dataset while the grid's link is
    // active; null when there is none.
    TField* GetField() const;
    // Sets the field and takes its name.
    void SetField(TField* v);
    const std::string& GetFieldName() const { return fieldName_; }
    void SetFieldName(const std::string& v);

    int GetWidth() const;
    void SetWidth(int v);
    TColor GetColor() const;
    void SetColor(TColor v);
    TFont* GetFont() const;
    void SetFont(TFont* v);
    TAlignment GetAlignment() const;
    void SetAlignment(TAlignment v);
    bool GetReadOnly() const;
    void SetReadOnly(bool v);
    TColumnButtonStyle GetButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle v);
    TStrings* GetPickList() const { return pickList_; }
    void SetPickList(TStrings* v);
    int GetDropDownRows() const { return dropDownRows_; }
    void SetDropDownRows(int v) { dropDownRows_ = v < 0 ? 0 : v; }
    bool GetVisible() const { return visible_; }
    void SetVisible(bool v);
    TColumnTitle* GetTitle() const { return title_; }
    void SetTitle(TColumnTitle* v) { title_->Assign(v); }
    TColumnValues GetAssignedValues() const { return assignedValues_; }

    // The values taken when nothing was set on the column.
    int DefaultWidth() const;
    TColor DefaultColor() const;
    TFont* DefaultFont() const;
    TAlignment DefaultAlignment() const;
    bool DefaultReadOnly() const;
    // Forgets every look set on the column (and its title).
    void RestoreDefaults();
    void RefreshDefaultFont();

    // A default column is made by the grid for a field and is never stored.
    bool IsStored() const { return stored_; }
    void SetStored(bool v) { stored_ = v; }
    bool IsWidthStored() const { return assignedValues_.Contains(cvWidth); }
    bool IsColorStored() const { return assignedValues_.Contains(cvColor); }
    bool IsFontStored() const { return assignedValues_.Contains(cvFont); }
    bool IsAlignmentStored() const { return assignedValues_.Contains(cvAlignment); }
    bool IsReadOnlyStored() const { return assignedValues_.Contains(cvReadOnly); }

    // Used by the grid: forgets the field found earlier (the dataset's fields changed).
    void ResetField() const { field_ = nullptr; fieldChecked_ = false; }
    void AddAssigned(TColumnValue v) { assignedValues_.Include(v); }

private:
    friend class TColumnTitle;
    void FontChanged();
    void ColumnChanged(bool layout);
    std::string fieldName_;
    mutable TField* field_ = nullptr;
    mutable bool fieldChecked_ = false;
    int width_ = 64;
    TColor color_ = clWindow;
    TFont* font_;
    TAlignment alignment_ = taLeftJustify;
    bool readOnly_ = false, visible_ = true, stored_ = true, refreshingFont_ = false;
    TColumnButtonStyle buttonStyle_ = cbsAuto;
    TStringList* pickList_;
    int dropDownRows_ = 7;
    TColumnTitle* title_;
    TColumnValues assignedValues_;
};

// The grid's columns.
class TDBGridColumns : public TCollection {
    DBV_CLASS(TDBGridColumns, TCollection)
public:
    TDBGridColumns(TCustomDBGrid* Grid, const TClassInfo& ColumnClass);
    TPersistent* GetOwner() const override;
    TCustomDBGrid* GetGrid() const { return grid_; }
    TColumn* Add() { return static_cast<TColumn*>(TCollection::Add()); }
    TColumn* Items(int i) const { return static_cast<TColumn*>(TCollection::Items(i)); }
    TColumn* operator[](int i) const { return Items(i); }
    // Default when the columns were made by the grid (or there are none), customised when
    // they were made by the user. Setting csDefault drops the user's columns and lets the
    // grid build its own; setting csCustomized keeps the columns there are as the user's.
    TDBGridColumnsState GetState() const;
    void SetState(TDBGridColumnsState v);
    // Forgets every look set on the columns.
    void RestoreDefaults();
    // Replaces the columns by one stored column per field of the dataset.
    void RebuildColumns();
    // The first column showing the field (by identity, else by name without case); -1 none.
    int IndexOfField(const TField* f) const;

protected:
    void Update(TCollectionItem* Item) override;
    void Notify(TCollectionItem* Item, TCollectionNotification Action) override;

private:
    TCustomDBGrid* grid_;
};

}  // namespace vcl
