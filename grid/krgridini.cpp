// The grid's layout in an INI file (bounds, columns, row and title heights) and moving and
// sizing the grid with the mouse at run time.
#include <memory>

#include "classes/inifiles.h"
#include "controls/forms.h"
#include "engine/krutils.h"
#include "grid/krgrid.h"
#include "rtl/sysutils.h"

using namespace vcl;

namespace dbv {

namespace {
const char* const kBoundsKeys[] = {"Left", "Top", "Width", "Height"};
// A column section whose field name reads as this holds no column.
const char* const kNoField = "???";
constexpr int kMaxIniColumns = 1000;
}  // namespace

void TkrCustomDBGrid::SetIniFileName(const std::string& Value) { krSetINIFileName(Value, iniFileName_); }

bool TkrCustomDBGrid::LoadFromIni(const std::string& FileName) {
    if (FileName.empty()) return false;
    // The file is read where it was found: as given (a bare name in the system directory),
    // else under the Windows directory.
    std::string path = ResolveInSystemDirectory(FileName);
    if (!FileExists(path)) {
        std::string dir;
        krWinDir(dir);
        path = dir + FileName;
        if (!FileExists(path)) return false;
    }
    auto ini = MakeOwned<TIniFile>(path);
    const std::string& name = GetName();

    int v[4] = {GetLeft(), GetTop(), GetWidth(), GetHeight()};
    for (int i = 0; i < 4; ++i) v[i] = ini->ReadInteger(name + kBoundsKeys[i], kBoundsKeys[i], v[i]);
    // A negative size is damage, not a layout: the current size stays.
    if (v[2] < 0) v[2] = GetWidth();
    if (v[3] < 0) v[3] = GetHeight();
    SetBounds(v[0], v[1], v[2], v[3]);

    TDBGridColumns* columns = GetColumns();
    columns->BeginUpdate();
    try {
        columns->Clear();
        for (int i = 0; i < kMaxIniColumns; ++i) {
            const std::string section = name + "Column" + std::to_string(i);
            const std::string field = ini->ReadString(section, "Fieldname", kNoField);
            if (field == kNoField) break;
            TColumn* c = columns->Add();
            c->SetFieldName(field);
            const int width = ini->ReadInteger(section, "Width", c->GetWidth());
            if (width >= 0) c->SetWidth(width);
            c->GetTitle()->SetCaption(ini->ReadString(section, "Title", c->GetTitle()->GetCaption()));
            c->SetColor(TColor(ini->ReadInteger(section, "Color", int(c->GetColor()))));
            c->GetTitle()->SetColor(
                TColor(ini->ReadInteger(section, "TitleColor", int(c->GetTitle()->GetColor()))));
        }
    } catch (...) {
        columns->EndUpdate();
        throw;
    }
    columns->EndUpdate();

    // Heights below one pixel would hide the rows; such values are ignored.
    const int rowHeight = ini->ReadInteger(name + "RowHeight", "RowHeight", GetRowHeight());
    if (rowHeight > 0) SetRowHeight(rowHeight);
    const int titleHeight = ini->ReadInteger(name + "TitleHeight", "TitleHeight", GetTitleHeight());
    if (titleHeight > 0) SetTitleHeight(titleHeight);
    return true;
}

bool TkrCustomDBGrid::SaveToIni(const std::string& FileName) {
    auto ini = MakeOwned<TIniFile>(FileName);
    const std::string& name = GetName();
    const int v[4] = {GetLeft(), GetTop(), GetWidth(), GetHeight()};
    for (int i = 0; i < 4; ++i) ini->WriteInteger(name + kBoundsKeys[i], kBoundsKeys[i], v[i]);
    TDBGridColumns* columns = GetColumns();
    for (int i = 0; i < columns->GetCount(); ++i) {
        TColumn* c = columns->Items(i);
        const std::string section = name + "Column" + std::to_string(i);
        ini->WriteString(section, "Fieldname", c->GetFieldName());
        ini->WriteInteger(section, "Width", c->GetWidth());
        ini->WriteString(section, "Title", c->GetTitle()->GetCaption());
        ini->WriteInteger(section, "Color", int(c->GetColor()));
        ini->WriteInteger(section, "TitleColor", int(c->GetTitle()->GetColor()));
    }
    ini->WriteInteger(name + "RowHeight", "RowHeight", GetRowHeight());
    ini->WriteInteger(name + "TitleHeight", "TitleHeight", GetTitleHeight());
    // Written here so a failure reaches the caller; freeing does not report it again.
    ini->UpdateFile();
    return true;
}

void TkrCustomDBGrid::Loaded() {
    TCustomDBGrid::Loaded();
    if (!IsDesigning() && iniAutoLoad_ && !iniFileName_.empty()) LoadFromIni(iniFileName_);
}

void TkrCustomDBGrid::BeforeDestruction() {
    if (iniAutoSave_ && !iniFileName_.empty()) {
        // No exception may leave a destruction: a failed save is shown and the grid still
        // releases everything it owns.
        try {
            SaveToIni(iniFileName_);
        } catch (const Exception& E) {
            if (Application) Application->ShowException(E);
        } catch (const std::exception&) {
        }
    }
    TCustomDBGrid::BeforeDestruction();
}

void TkrCustomDBGrid::MoveRelative(int DX, int DY) { krMoveInsideParent(this, DX, DY); }

// ---- run-time dragging and sizing ----

void TkrCustomDBGrid::RestoreSavedCursor() {
    // Only a cursor the corner zone replaced is put back.
    if (cursorSaved_) SetCursor(savedCursor_);
}

void TkrCustomDBGrid::IniMouseDown(int X, int Y) {
    if (allowResize_ && GetCursor() == crSizeNWSE) {
        resizing_ = true;
        resizeDX_ = GetWidth() - X;
        resizeDY_ = GetHeight() - Y;
    }
    if (allowDrag_) {
        // A press on a column or row border sizes the column or row, one in the title row
        // belongs to the titles; neither moves the grid.
        TGridState state = gsNormal;
        int index = 0, pos = 0, ofs = 0;
        TGridDrawInfo info;
        CalcDrawInfo(info);
        CalcSizingState(X, Y, state, index, pos, ofs, info);
        const TGridCoord cell = MouseCoord(X, Y);
        const bool inTitle = titleOffset_ && cell.Y == 0;
        if (state == gsNormal && !inTitle) {
            moved_ = false;
            downX_ = X;
            downY_ = Y;
            dragging_ = true;
            if (alwaysOnTop_) BringToFront();
        }
    }
    if (CanFocus()) SetFocus();
}

void TkrCustomDBGrid::IniMouseMove(int X, int Y) {
    if (allowResize_) {
        // OnResize is raised once for every move while sizing: by the size change itself (one
        // bounds change), or here when the move left the size as it was.
        bool resizeRaised = false;
        if (resizing_ && GetCursor() == crSizeNWSE) {
            const int oldW = GetWidth(), oldH = GetHeight();
            SetBounds(GetLeft(), GetTop(), resizeDX_ + X, resizeDY_ + Y);
            resizeRaised = GetWidth() != oldW || GetHeight() != oldH;
            resizeDX_ = GetWidth() - X;
            resizeDY_ = GetHeight() - Y;
            sizeChanged_ = true;
        }
        // The corner zone is measured in the client area: the grid's scroll bars cover the
        // last pixels of its outer bounds, where no mouse move would reach the grid.
        const int w = GetClientWidth(), h = GetClientHeight();
        if (w - 10 < X && X < w && h - 10 < Y && Y < h) {
            if (GetCursor() != crSizeNWSE) {
                savedCursor_ = GetCursor();
                cursorSaved_ = true;
            }
            SetCursor(crSizeNWSE);
        } else {
            RestoreSavedCursor();
        }
        if (resizing_) {
            if (!resizeRaised && OnResize) OnResize(this);
            return;
        }
    }
    if (dragging_) {
        moved_ = true;
        MoveRelative(X - downX_, Y - downY_);
        if (OnComponentDragging) OnComponentDragging(this);
    }
}

void TkrCustomDBGrid::IniMouseUp() {
    if (resizing_) {
        resizing_ = false;
        if (sizeChanged_) {
            sizeChanged_ = false;
            if (OnSizeChanged) OnSizeChanged(this);
        }
    }
    if (allowResize_) RestoreSavedCursor();
    if (dragging_) {
        dragging_ = false;
        if (moved_) {
            moved_ = false;
            if (OnComponentPositionChanged) OnComponentPositionChanged(this);
        }
    }
}

}  // namespace dbv
