/*
 * Implements the three linked file-system controls and the helpers they share: mask matching, path
 * normalization, path shortening for labels and reading drives from the mount table. A directory
 * list change goes through ApplyDirectory, which rebuilds the rows, then re-reads or moves the
 * linked file list and makes the linked drive box follow. The file list keeps its items and the
 * parallel isDir_ flags in step and reports FileName changes through SelectionChanged. The drive
 * box and directory list hold pointers to each other and clear the other's pointer on unlink or
 * destruction. While a form is loading, most updates to linked controls wait until Loaded.
 */
#include "stdctrls/filectrl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "controls/edit.h"
#include "rtl/sysutils.h"
#include "stdctrls/stdctrls.h"

namespace vcl {

namespace fs = std::filesystem;

namespace {
// Side in pixels of the folder and sheet glyphs; row heights and text offsets are derived from it.
constexpr int kGlyph = 16;

// Measures the font on a scratch bitmap's canvas, so it works before the control has a canvas of
// its own; "Wg" covers both ascent and descent.
int FontLineHeight(TFont* font) {
    TBitmap* b = Create<TBitmap>();
    b->GetCanvas()->GetFont()->Assign(font);
    int h = b->GetCanvas()->TextHeight("Wg");
    b->Free();
    return h;
}

// Names sorted ignoring case, then byte-wise so that "a" and "A" keep a fixed order.
bool NameLess(const std::string& a, const std::string& b) {
    int c = CompareText(a, b);
    return c != 0 ? c < 0 : a < b;
}

// The error_code overload keeps a missing or unreadable path from throwing; it just gives false.
// It follows symlinks, so a link to a directory counts.
bool IsDirectory(const std::string& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Draws a 16-pixel folder at (x, y): a tab and body, then either a lighter open flap or a closed
// line across the body.
void DrawFolder(TCanvas* c, int x, int y, bool open) {
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetColor(clBlack);
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(clYellow);
    // The outline runs from the tab at the top left, steps down to the body at y+5 and closes
    // along the bottom.
    c->Polygon({{x + 1, y + 3}, {x + 6, y + 3}, {x + 7, y + 5}, {x + 14, y + 5}, {x + 14, y + 14},
                {x + 1, y + 14}});
    if (open) {
        c->GetBrush()->SetColor(RGB(255, 255, 160));
        c->Polygon({{x + 1, y + 14}, {x + 4, y + 8}, {x + 16, y + 8}, {x + 14, y + 14}});
    } else {
        c->MoveTo(x + 1, y + 7);
        c->LineTo(x + 14, y + 7);
    }
}

// Draws a 16-pixel page with a folded top-right corner; the polyline after the body draws the
// fold.
void DrawSheet(TCanvas* c, int x, int y) {
    c->GetPen()->SetStyle(psSolid);
    c->GetPen()->SetColor(clBlack);
    c->GetBrush()->SetStyle(bsSolid);
    c->GetBrush()->SetColor(clWhite);
    c->Polygon({{x + 3, y + 1}, {x + 10, y + 1}, {x + 13, y + 4}, {x + 13, y + 15}, {x + 3, y + 15}});
    c->Polyline({{x + 10, y + 1}, {x + 10, y + 4}, {x + 14, y + 4}});
}

// The text of a row in the list's colours (the canvas is prepared by the list).
void DrawRowText(TCanvas* c, const std::string& text, TRect r, int x) {
    // Fills the whole row with the current brush (the selection colour when selected), then draws
    // the text from x with a clear brush so its background is not painted again.
    c->FillRect(r);
    TRect t = r;
    t.Left = x;
    c->GetBrush()->SetStyle(bsClear);
    c->DrawText(text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    c->GetBrush()->SetStyle(bsSolid);
}

// Function-local statics hold the SetDriveSources overrides; an empty string means the default is
// used.
std::string& MountsFileSetting() {
    static std::string s;
    return s;
}
std::string& HomeSetting() {
    static std::string s;
    return s;
}

// The mount table escapes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by three octal digits whose first is 0 to 3 (a value of at
        // most 255) is decoded; any other backslash is copied as it is. Example: "\040" is
        // 0*64+4*8+0 = 32, a blank.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' &&
            s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out.push_back(char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// True when path is dir itself or lies below it; the '/' check keeps "/homework" from counting as
// under "/home". Every path is under "/".
bool IsUnder(const std::string& path, const std::string& dir) {
    if (dir == "/") return true;
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}
}  // namespace

// ---- helpers ----
bool MatchesMask(const std::string& Name, const std::string& Mask) {
    // "*.*" is shortcut here because the general match would need a dot in the name.
    if (Mask == "*.*" || Mask == "*") return true;
    // Iterative wildcard match with one back-tracking point per '*'.
    size_t n = 0, m = 0, starM = std::string::npos, starN = 0;
    auto eq = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < Name.size()) {
        // A literal or '?' consumes one character from each side. On a mismatch after a '*', the
        // match restarts one character further into the name. Example: "*.txt" against "a.txt":
        // '*' is recorded at n=0, "." fails on 'a', the restart at n=1 matches ".txt".
        if (m < Mask.size() && (Mask[m] == '?' || (Mask[m] != '*' && eq(Mask[m], Name[n])))) {
            ++n;
            ++m;
        } else if (m < Mask.size() && Mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < Mask.size() && Mask[m] == '*') ++m;
    // Trailing stars match the empty rest; any other leftover mask character means no match.
    return m == Mask.size();
}

bool MatchesMaskList(const std::string& Name, const std::string& Masks) {
    bool any = false;
    size_t i = 0;
    // Using <= runs one more pass after a trailing ';', whose empty piece is skipped like one
    // between blanks. Example: "*.bmp; ;*.ico" tries "*.bmp" and "*.ico".
    while (i <= Masks.size()) {
        size_t e = Masks.find(';', i);
        if (e == std::string::npos) e = Masks.size();
        std::string m = Trim(Masks.substr(i, e - i));
        if (!m.empty()) {
            any = true;
            if (MatchesMask(Name, m)) return true;
        }
        i = e + 1;
    }
    // Reached with no match: true only when the list held no mask at all.
    return !any;
}

std::string NormalizeDirectory(const std::string& Path) {
    std::error_code ec;
    // An empty path means the current directory; a relative one is joined to it before
    // normalizing.
    fs::path p = Path.empty() ? fs::current_path(ec) : fs::path(Path);
    if (p.is_relative()) p = fs::current_path(ec) / p;
    // lexically_normal folds "." and ".." without touching the disk, so links are not resolved:
    // "/a/b/../c/" becomes "/a/c/", and the loop below drops the slash. An empty result becomes
    // "/".
    std::string s = p.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s.empty() ? "/" : s;
}

std::string MinimizeName(const std::string& Path, TFont* Font, int MaxWidth) {
    TBitmap* b = Create<TBitmap>();
    b->GetCanvas()->GetFont()->Assign(Font);
    // Widths come from a scratch bitmap carrying Font, as in FontLineHeight.
    auto fits = [&](const std::string& s) { return b->GetCanvas()->TextWidth(s) <= MaxWidth; };
    std::string result;
    if (fits(Path)) {
        result = Path;
    } else {
        std::vector<std::string> parts;
        // Splits after the leading '/': "/home/ann/photos/2024" gives home, ann, photos, 2024.
        for (size_t i = 1; i < Path.size();) {
            size_t e = Path.find('/', i);
            if (e == std::string::npos) e = Path.size();
            parts.push_back(Path.substr(i, e - i));
            i = e + 1;
        }
        // "/first/.../rest", dropping directories after the first until it fits; then
        // ".../last"; then the last name alone.
        for (size_t k = 2; k < parts.size() && result.empty(); ++k) {
            std::string s = "/" + parts[0] + "/...";
            for (size_t j = k; j < parts.size(); ++j) s += "/" + parts[j];
            if (fits(s)) result = s;
        }
        if (result.empty() && !parts.empty()) {
            std::string s = ".../" + parts.back();
            // The bare last name is used even if it is still too wide.
            result = fits(s) ? s : parts.back();
        }
        // A path with no parts, such as "/", comes back as it is.
        if (result.empty()) result = Path;
    }
    b->Free();
    return result;
}

void SetDriveSources(const std::string& MountsFile, const std::string& Home) {
    MountsFileSetting() = MountsFile;
    HomeSetting() = Home;
}

std::vector<TDriveEntry> ListDrives() {
    // "/" is always the first entry and is pre-seeded in seen, so a root mount line adds nothing.
    std::vector<TDriveEntry> out{{"/", "/"}};
    std::set<std::string> seen{"/"};
    std::string home = HomeSetting();
    if (home.empty()) {
        const char* h = std::getenv("HOME");
        home = h ? h : "";
    }
    // Home is offered only as an absolute, existing directory. Inserting it into seen means a file
    // system mounted exactly at home is not listed a second time.
    if (!home.empty() && home[0] == '/' && IsDirectory(home)) {
        home = NormalizeDirectory(home);
        if (seen.insert(home).second) out.push_back({home, "Home (" + home + ")"});
    }
    // File system types (the third field of a mount line) whose mounts are never offered.
    static const std::set<std::string> pseudo = {
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2",
        "securityfs", "pstore", "debugfs", "tracefs", "mqueue", "hugetlbfs", "configfs",
        "fusectl", "bpf", "autofs", "binfmt_misc", "nsfs", "efivarfs", "rpc_pipefs",
        "selinuxfs", "squashfs", "overlay", "devfs", "fuse.gvfsd-fuse", "fuse.portal"};
    // The default is the kernel's mount table for this process; a test file replaces it through
    // SetDriveSources.
    std::string file = MountsFileSetting().empty() ? "/proc/self/mounts" : MountsFileSetting();
    std::ifstream in(file);
    std::vector<std::string> mounts;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t i = 0;
        // Takes at most the first three blank-separated fields: source, mount point, type.
        while (i < line.size() && f.size() < 3) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            size_t e = i;
            while (e < line.size() && line[e] != ' ' && line[e] != '\t') ++e;
            if (e > i) f.push_back(line.substr(i, e - i));
            i = e;
        }
        // Short lines, unreadable files (the loop reads nothing) and pseudo types are skipped.
        if (f.size() < 3 || pseudo.count(f[2])) continue;
        std::string target = UnescapeMountField(f[1]);
        if (target.empty() || target[0] != '/') continue;
        target = NormalizeDirectory(target);
        bool system = false;
        // Mount points under system directories are dropped unless they are under /run/media,
        // which overrides the /run rule.
        for (const char* d : {"/proc", "/sys", "/dev", "/run", "/snap", "/var/lib/docker"})
            if (IsUnder(target, d)) system = true;
        if (IsUnder(target, "/run/media")) system = false;  // removable media
        if (system || !IsDirectory(target)) continue;
        // Duplicates (a point mounted twice, or already root or home) are kept once, at their
        // first line.
        if (seen.insert(target).second) mounts.push_back(target);
    }
    // Byte-wise order on the full path. The caption is the last name plus the path, e.g. "usb
    // (/media/usb)".
    std::sort(mounts.begin(), mounts.end());
    for (const std::string& m : mounts)
        out.push_back({m, ExtractFileName(m) + " (" + m + ")"});
    return out;
}

// Returns -1 only when no entry matches; any list holding "/" always matches. Example: with "/",
// "/home/ann" and "/media/usb", the path "/home/ann/docs" gives index 1, since 9 characters beat
// 1.
int DriveOfPath(const std::vector<TDriveEntry>& Drives, const std::string& Path) {
    int best = -1;
    size_t bestLen = 0;
    for (size_t i = 0; i < Drives.size(); ++i) {
        const std::string& d = Drives[i].Path;
        if (IsUnder(Path, d) && (best < 0 || d.size() > bestLen)) {
            best = int(i);
            bestLen = d.size();
        }
    }
    return best;
}

// ---- TDirectoryListBox ----
DBV_PUBLISHED(TDirectoryListBox) {
    // Names the published properties, the OnChange event and the inherited members published for
    // this class.
    b.Component("DirLabel", &TDirectoryListBox::GetDirLabel, &TDirectoryListBox::SetDirLabel);
    b.Component("FileList", &TDirectoryListBox::GetFileList, &TDirectoryListBox::SetFileList);
    b.Event("OnChange", "TNotifyEvent", &TDirectoryListBox::OnChange);
    b.Bool("TabStop", &TDirectoryListBox::GetTabStop, &TDirectoryListBox::SetTabStop, true);
    b.Publish({"Align", "Anchors", "BorderStyle", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont",
               "ParentShowHint", "PopupMenu", "ShowHint", "TabOrder", "Visible", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnEndDrag", "OnEnter", "OnExit",
               "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp",
               "OnStartDrag"});
}

TDirectoryListBox::TDirectoryListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
    // Owner-draw fixed rows make the list call DrawItem for every row with one height.
    SetStyle(lbOwnerDrawFixed);
    UpdateRowHeight();
    // Forced so the first read happens even though it is also a change from the empty initial
    // directory.
    ApplyDirectory(NormalizeDirectory(""), true);
}

TDirectoryListBox::~TDirectoryListBox() {
    // The drive box holds a raw pointer back to this list, so it is cleared here to keep the box
    // from calling a destroyed list.
    if (driveCombo_) driveCombo_->dirList_ = nullptr;
}

void TDirectoryListBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomListBox::Notification(AComponent, Operation);
    // Only removals matter: each link to a component being freed is cleared so it is not used
    // afterwards.
    if (Operation != opRemove) return;
    if (AComponent == dirLabel_) dirLabel_ = nullptr;
    if (AComponent == fileList_) fileList_ = nullptr;
    if (AComponent == driveCombo_) driveCombo_ = nullptr;
}

void TDirectoryListBox::UpdateRowHeight() {
    // Rows fit both the text and a glyph with a pixel above and below. Example: a 13-pixel font
    // gives max(15, 18) = 18.
    SetItemHeight(std::max(FontLineHeight(GetFont()) + 2, kGlyph + 2));
}

void TDirectoryListBox::CMFontChanged(TMessage& M) {
    TCustomListBox::CMFontChanged(M);
    UpdateRowHeight();
}

void TDirectoryListBox::SetDirectory(const std::string& v) {
    std::string dir = NormalizeDirectory(v);
    // The check comes before any change, so a bad path leaves rows, links and OnChange untouched.
    if (!IsDirectory(dir)) throw EInOutError("Directory not found: " + dir);
    // Not forced: setting the current directory again does nothing.
    ApplyDirectory(dir, false);
}

void TDirectoryListBox::ReadDirectory() {
    // A directory removed meanwhile: the nearest one above it that still exists.
    std::string dir = directory_;
    while (dir != "/" && !IsDirectory(dir)) dir = NormalizeDirectory(ExtractFileDir(dir));
    // Forced, so the same directory is read again and the linked controls are refreshed.
    ApplyDirectory(dir, true);
}

void TDirectoryListBox::ApplyDirectory(const std::string& dir, bool force) {
    bool changed = dir != directory_;
    // A forced call for the same directory rebuilds everything but, since changed is false, does
    // not run OnChange.
    if (!changed && !force) return;
    directory_ = dir;
    rows_.clear();
    // Row levels equal row indexes along the path. Example: "/home/ann" gives "/" (0), "/home" (1)
    // and "/home/ann" (2), all open, then each subdirectory at level 3.
    rows_.push_back({"/", 0, true});
    std::string path;
    for (size_t i = 1; i < dir.size();) {
        size_t e = dir.find('/', i);
        if (e == std::string::npos) e = dir.size();
        path += "/" + dir.substr(i, e - i);
        rows_.push_back({path, int(rows_.size()), true});
        i = e + 1;
    }
    // The current directory is the last path row, and it is the row selected below.
    int current = int(rows_.size()) - 1;
    std::vector<std::string> subdirs;
    std::error_code ec;
    // An unreadable directory shows without subdirectories.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        std::error_code ec2;
        // Dot names are hidden. is_directory follows links, so links to directories are listed; a
        // failed type check skips the entry.
        if (name.empty() || name[0] == '.' || !it->is_directory(ec2)) continue;
        subdirs.push_back(name);
    }
    std::sort(subdirs.begin(), subdirs.end(), NameLess);
    // Below the root, dir is prefixed as it is; at the root the empty prefix avoids "//name".
    for (const std::string& s : subdirs)
        rows_.push_back({(dir == "/" ? "" : dir) + "/" + s, current + 1, false});
    TStrings* items = GetItems();
    items->BeginUpdate();
    items->Clear();
    // rows_ and the items are filled in the same order, so a row index is an item index.
    for (const TRow& r : rows_) items->Add(r.Path == "/" ? "/" : ExtractFileName(r.Path));
    items->EndUpdate();
    SetItemIndex(current);
    UpdateLabel();
    // While loading, linked controls may not be set up yet; Loaded passes the directory on later.
    if (IsLoading()) return;
    if (fileList_) {
        // TFileListBox::SetDirectory returns early for its current directory, so a forced re-read
        // calls ReadFileNames directly to show new or removed files.
        if (fileList_->GetDirectory() == dir) fileList_->ReadFileNames();
        else fileList_->SetDirectory(dir);
    }
    if (driveCombo_) driveCombo_->FollowDirectory(dir);
    if (changed) Change();
}

// Runs after streaming: the font, label and file list were set while IsLoading skipped their
// updates, so they are brought in line here.
void TDirectoryListBox::Loaded() {
    TCustomListBox::Loaded();
    UpdateRowHeight();
    UpdateLabel();
    if (fileList_) fileList_->SetDirectory(directory_);
}

std::string TDirectoryListBox::GetDrive() const {
    // Reads the drives afresh on every call, so the answer reflects the current mount table; "/"
    // is the fallback.
    auto drives = ListDrives();
    int i = DriveOfPath(drives, directory_);
    return i >= 0 ? drives[size_t(i)].Path : "/";
}

std::string TDirectoryListBox::GetItemPath(int Index) const {
    if (Index < 0 || Index >= int(rows_.size()))
        throw EListError(Format("List index out of bounds (%d)", Index));
    return rows_[size_t(Index)].Path;
}

// at() throws std::out_of_range for a bad index, unlike GetItemPath's EListError.
int TDirectoryListBox::RowLevel(int Index) const { return rows_.at(size_t(Index)).Level; }
bool TDirectoryListBox::RowIsOpen(int Index) const { return rows_.at(size_t(Index)).Open; }

void TDirectoryListBox::OpenCurrent() {
    int i = GetItemIndex();
    if (i < 0) return;
    std::string p = GetItemPath(i);
    // Opening the current row re-reads it; any other row goes through SetDirectory, which throws
    // EInOutError if that directory has vanished since.
    if (p == directory_) ReadDirectory();
    else SetDirectory(p);
}

void TDirectoryListBox::SetDirLabel(TCustomLabel* v) {
    if (dirLabel_ == v) return;
    // The free notification moves with the link, so only the label currently linked clears itself
    // here when freed.
    if (dirLabel_) dirLabel_->RemoveFreeNotification(this);
    dirLabel_ = v;
    if (v) v->FreeNotification(this);
    UpdateLabel();
}

void TDirectoryListBox::SetFileList(TFileListBox* v) {
    if (fileList_ == v) return;
    if (fileList_) fileList_->RemoveFreeNotification(this);
    fileList_ = v;
    if (v) {
        v->FreeNotification(this);
        // During loading the directory is passed on by Loaded instead.
        if (!IsLoading()) v->SetDirectory(directory_);
    }
}

void TDirectoryListBox::UpdateLabel() {
    if (!dirLabel_) return;
    std::string text = directory_;
    // MinimizeName runs only for a fixed, nonzero width; an auto-sized label gets the full path.
    if (!dirLabel_->GetAutoSize() && dirLabel_->GetWidth() > 0)
        text = MinimizeName(directory_, dirLabel_->GetFont(), dirLabel_->GetWidth());
    // No accelerator: '&' in a directory name shows as it is.
    dirLabel_->SetShowAccelChar(false);
    dirLabel_->SetCaption(text);
}

void TDirectoryListBox::Change() {
    if (OnChange) OnChange(this);
}

void TDirectoryListBox::DrawItem(int Index, TRect R, TOwnerDrawState State) {
    // An assigned OnDrawItem replaces the built-in drawing entirely.
    if (OnDrawItem) {
        TCustomListBox::DrawItem(Index, R, State);
        return;
    }
    TCanvas* c = GetCanvas();
    const TRow& row = rows_[size_t(Index)];
    // Eight pixels of indent per level. Example: level 2 with R.Left 0 gives x = 18, and the text
    // starts at 18+16+2 = 36.
    int x = R.Left + 2 + row.Level * 8;
    // The canvas arrives with the row's colours (the selection colours when selected); they are
    // saved so the indent and glyph can be painted in the control's colour first.
    TColor brush = c->GetBrush()->GetColor();
    TColor font = c->GetFont()->GetColor();
    c->GetBrush()->SetColor(GetColor());
    c->FillRect(R);
    DrawFolder(c, x, (R.Top + R.Bottom - kGlyph) / 2, row.Open);
    c->GetBrush()->SetColor(brush);
    c->GetFont()->SetColor(font);
    TRect t = R;
    t.Left = x + kGlyph + 2;
    // The text rectangle is limited to the name's width plus a margin, so only the name shows the
    // selection colour.
    t.Right = std::min(R.Right, t.Left + c->TextWidth(GetItems()->Get(Index)) + 4);
    DrawRowText(c, GetItems()->Get(Index), t, t.Left + 2);
}

void TDirectoryListBox::KeyPress(char& Key) {
    if (Key == '\r') {
        OpenCurrent();
        // Zeroing Key keeps Enter from reaching the inherited handler.
        Key = 0;
        return;
    }
    TCustomListBox::KeyPress(Key);
}

void TDirectoryListBox::DblClick() {
    // The inherited handler (and any OnDblClick) runs before the directory is opened.
    TCustomListBox::DblClick();
    OpenCurrent();
}

// ---- TFileListBox ----
DBV_PUBLISHED(TFileListBox) {
    // Names the published properties, OnChange and the inherited members for this class; Mask is
    // stored only when it differs from "*.*".
    b.Component("FileEdit", &TFileListBox::GetFileEdit, &TFileListBox::SetFileEdit);
    b.Set("FileType", "TFileType", &TFileListBox::GetFileType, &TFileListBox::SetFileType,
          TFileType{ftNormal});
    b.String("Mask", &TFileListBox::GetMask, &TFileListBox::SetMask)
        .StoredIf(&TFileListBox::IsMaskStored);
    b.Bool("ShowGlyphs", &TFileListBox::GetShowGlyphs, &TFileListBox::SetShowGlyphs, false);
    b.Event("OnChange", "TNotifyEvent", &TFileListBox::OnChange);
    b.Bool("TabStop", &TFileListBox::GetTabStop, &TFileListBox::SetTabStop, true);
    b.Publish({"Align", "Anchors", "BorderStyle", "Color", "Constraints", "Ctl3D", "DragCursor",
               "DragMode", "Enabled", "ExtendedSelect", "Font", "MultiSelect", "ParentColor",
               "ParentCtl3D", "ParentFont", "ParentShowHint", "PopupMenu", "ShowHint",
               "TabOrder", "Visible", "OnClick", "OnDblClick", "OnDragDrop", "OnDragOver",
               "OnEndDrag", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp",
               "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag"});
}

TFileListBox::TFileListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
    SetStyle(lbOwnerDrawFixed);
    UpdateRowHeight();
    directory_ = NormalizeDirectory("");
    // Lists the current directory at once, with the default mask and file type.
    ReadFileNames();
}

void TFileListBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomListBox::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == fileEdit_) fileEdit_ = nullptr;
}

void TFileListBox::UpdateRowHeight() {
    // One pixel of margin; the glyph's height is a minimum only while glyphs are shown.
    int h = FontLineHeight(GetFont()) + 1;
    if (showGlyphs_) h = std::max(h, kGlyph + 2);
    SetItemHeight(h);
}

void TFileListBox::CMFontChanged(TMessage& M) {
    TCustomListBox::CMFontChanged(M);
    UpdateRowHeight();
}

void TFileListBox::Loaded() {
    TCustomListBox::Loaded();
    UpdateRowHeight();
    // Setters skipped reading while loading, so the list is read once here with the final
    // settings.
    ReadFileNames();
}

void TFileListBox::SetDirectory(const std::string& v) {
    std::string dir = NormalizeDirectory(v);
    if (!IsDirectory(dir)) throw EInOutError("Directory not found: " + dir);
    // The same directory does not re-read; callers that need a re-read call ReadFileNames.
    if (dir == directory_) return;
    directory_ = dir;
    if (!IsLoading()) ReadFileNames();
}

void TFileListBox::SetMask(const std::string& v) {
    if (mask_ == v) return;
    mask_ = v;
    if (!IsLoading()) ReadFileNames();
}

void TFileListBox::SetFileType(TFileType v) {
    if (fileType_ == v) return;
    fileType_ = v;
    if (!IsLoading()) ReadFileNames();
}

void TFileListBox::SetShowGlyphs(bool v) {
    if (showGlyphs_ == v) return;
    showGlyphs_ = v;
    // Glyphs change only height and drawing, not the items, so no re-read is needed.
    UpdateRowHeight();
    Invalidate();
}

void TFileListBox::ReadFileNames() {
    // The selected text is remembered, so it can be found again among the new items.
    int sel = GetItemIndex();
    std::string keep = sel >= 0 ? GetItems()->Get(sel) : std::string();
    std::vector<std::string> dirs, files;
    auto want = [this](TFileAttr a) { return fileType_.Contains(a); };
    // ".." is offered with ftDirectory everywhere but the root, and stays first after sorting.
    if (want(ftDirectory) && directory_ != "/") dirs.push_back("..");
    // The masks split once for the whole directory.
    std::vector<std::string> masks;
    // Same splitting rule as MatchesMaskList: blanks trimmed, empty pieces skipped, and no masks
    // at all lets every name through.
    for (size_t i = 0; i <= mask_.size();) {
        size_t e = mask_.find(';', i);
        if (e == std::string::npos) e = mask_.size();
        std::string m = Trim(mask_.substr(i, e - i));
        if (!m.empty()) masks.push_back(m);
        i = e + 1;
    }
    auto matches = [&masks](const std::string& name) {
        if (masks.empty()) return true;
        for (const auto& m : masks)
            if (MatchesMask(name, m)) return true;
        return false;
    };
    std::error_code ec;
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty()) continue;
        // Hidden names are dropped before any type check, directories included, unless ftHidden is
        // asked for.
        bool hidden = name[0] == '.';
        if (hidden && !want(ftHidden)) continue;
        // The entry's type comes from the directory read itself where the file system
        // gives it; only links need a look at their target.
        std::error_code e2;
        // Masks are not applied to directories; every directory is listed with ftDirectory.
        if (it->is_directory(e2)) {
            if (want(ftDirectory)) dirs.push_back(name);
            continue;
        }
        bool regular = it->is_regular_file(e2);
        if (!matches(name)) continue;
        if (!regular) {
            // Devices, pipes, sockets and dangling links.
            if (want(ftSystem)) files.push_back(name);
            continue;
        }
        // A file is listed when one of its attributes is asked for; hidden ones only with
        // ftHidden, which alone lists only them.
        bool listed = (hidden && want(ftHidden)) || (!hidden && (want(ftNormal) || want(ftArchive)));
        if (!listed && want(ftReadOnly)) {
            // Read-only is a property of the file (its owner may not write it), not of who
            // asks.
            fs::file_status st = it->status(e2);
            // status() follows links, so a link to a file is judged by its target's owner write
            // bit.
            listed = !e2 && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
        }
        if (listed) files.push_back(name);
    }
    // When ".." is at the front, sorting starts after it so it stays first.
    std::sort(dirs.begin() + (dirs.empty() || dirs[0] != ".." ? 0 : 1), dirs.end(), NameLess);
    std::sort(files.begin(), files.end(), NameLess);
    TStrings* items = GetItems();
    items->BeginUpdate();
    items->Clear();
    isDir_.clear();
    // isDir_ is filled in the same order as the items, and the file list's other methods rely on
    // that.
    for (const std::string& d : dirs) {
        items->Add("[" + d + "]");
        isDir_.push_back(true);
    }
    for (const std::string& f : files) {
        items->Add(f);
        isDir_.push_back(false);
    }
    items->EndUpdate();
    if (!keep.empty()) {
        // If the remembered text is gone, no row is selected here; SelectionChanged then reports
        // the lost FileName.
        for (int i = 0; i < items->GetCount(); ++i)
            if (items->Get(i) == keep) SetItemIndex(i);
    }
    SelectionChanged();
}

// at() throws std::out_of_range for a bad index.
bool TFileListBox::RowIsDirectory(int Index) const { return isDir_.at(size_t(Index)); }

std::string TFileListBox::GetFilePath(int Index) const {
    if (Index < 0 || Index >= GetItems()->GetCount())
        throw EListError(Format("List index out of bounds (%d)", Index));
    std::string name = GetItems()->Get(Index);
    if (isDir_[size_t(Index)]) {
        // Strips the brackets. Example: in "/home", "[ann]" gives "/home/ann", and "[..]" gives
        // "/" after normalizing the parent.
        name = name.substr(1, name.size() - 2);
        if (name == "..") return NormalizeDirectory(ExtractFileDir(directory_));
    }
    return (directory_ == "/" ? "" : directory_) + "/" + name;
}

std::string TFileListBox::GetFileName() const {
    int i = GetItemIndex();
    // Directory rows and no selection give an empty name, which UpdateEdit and SelectionChanged
    // treat as nothing selected.
    if (i < 0 || i >= GetItems()->GetCount() || isDir_[size_t(i)]) return {};
    return GetFilePath(i);
}

void TFileListBox::SetFileName(const std::string& v) {
    std::string name = v;
    // Only a value holding '/' moves the directory, and SetDirectory may throw first. Example:
    // "/tmp/x.txt" opens "/tmp" and looks for "x.txt".
    if (v.find('/') != std::string::npos) {
        std::string full = NormalizeDirectory(v);
        SetDirectory(ExtractFileDir(full).empty() ? "/" : ExtractFileDir(full));
        name = ExtractFileName(full);
    }
    int found = -1;
    // Only file rows can match, so "[name]" rows are never selected by name; when nothing matches,
    // index -1 is set.
    for (int i = 0; i < GetItems()->GetCount(); ++i)
        if (!isDir_[size_t(i)] && GetItems()->Get(i) == name) found = i;
    SetItemIndex(found);
    SelectionChanged();
}

void TFileListBox::Click() {
    // The edit and OnChange are brought up to date before the inherited click handling runs.
    SelectionChanged();
    TCustomListBox::Click();
}

void TFileListBox::SelectionChanged() {
    // The edit follows the selection every time, while OnChange runs only when the full path
    // differs from the last one reported.
    UpdateEdit();
    std::string now = GetFileName();
    if (now == lastFileName_) return;
    lastFileName_ = now;
    Change();
}

void TFileListBox::Change() {
    if (OnChange) OnChange(this);
}

void TFileListBox::SetFileEdit(TCustomEdit* v) {
    if (fileEdit_ == v) return;
    if (fileEdit_) fileEdit_->RemoveFreeNotification(this);
    fileEdit_ = v;
    if (v) v->FreeNotification(this);
    UpdateEdit();
}

void TFileListBox::UpdateEdit() {
    if (!fileEdit_) return;
    std::string f = GetFileName();
    // The edit shows just the name, or the mask while no file is selected.
    fileEdit_->SetText(f.empty() ? mask_ : ExtractFileName(f));
}

void TFileListBox::DrawItem(int Index, TRect R, TOwnerDrawState State) {
    if (OnDrawItem) {
        TCustomListBox::DrawItem(Index, R, State);
        return;
    }
    TCanvas* c = GetCanvas();
    int x = R.Left + 2;
    if (showGlyphs_) {
        TColor brush = c->GetBrush()->GetColor();
        TColor font = c->GetFont()->GetColor();
        c->GetBrush()->SetColor(GetColor());
        // Only the glyph column is painted in the control's colour; the text area keeps the row's
        // colours, as in the directory list.
        c->FillRect(Rect(R.Left, R.Top, x + kGlyph + 2, R.Bottom));
        int y = (R.Top + R.Bottom - kGlyph) / 2;
        if (isDir_[size_t(Index)]) DrawFolder(c, x, y, false);
        else DrawSheet(c, x, y);
        c->GetBrush()->SetColor(brush);
        c->GetFont()->SetColor(font);
        // The text rectangle starts after the glyph column, and the text two pixels further in.
        R.Left = x + kGlyph + 2;
        x = R.Left + 2;
    }
    DrawRowText(c, GetItems()->Get(Index), R, x);
}

// ---- TDriveComboBox ----
DBV_PUBLISHED(TDriveComboBox) {
    // Names the published DirList and TabStop properties and the inherited members for this class.
    b.Component("DirList", &TDriveComboBox::GetDirList, &TDriveComboBox::SetDirList);
    b.Bool("TabStop", &TDriveComboBox::GetTabStop, &TDriveComboBox::SetTabStop, true);
    b.Publish({"Align", "Anchors", "Color", "Constraints", "Ctl3D", "DragMode", "DragCursor",
               "Enabled", "Font", "ParentColor", "ParentCtl3D", "ParentFont", "ParentShowHint",
               "PopupMenu", "ShowHint", "TabOrder", "Visible", "OnChange", "OnClick",
               "OnDblClick", "OnDragDrop", "OnDragOver", "OnDropDown", "OnEndDrag", "OnEnter",
               "OnExit", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnStartDrag"});
}

TDriveComboBox::TDriveComboBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
    // A drop-down list lets only listed entries be chosen; no free text.
    SetStyle(csDropDownList);
    UpdateDrives();
    // following_ keeps Choose from running OnChange while the initial drive is picked.
    following_ = true;
    FollowDirectory(NormalizeDirectory(""));
    following_ = false;
}

TDriveComboBox::~TDriveComboBox() {
    // Clears the list's back pointer so the list will not call a destroyed box.
    if (dirList_) dirList_->driveCombo_ = nullptr;
}

void TDriveComboBox::Notification(TComponent* AComponent, TOperation Operation) {
    TCustomComboBox::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == dirList_) dirList_ = nullptr;
}

void TDriveComboBox::UpdateDrives() {
    // The chosen path, not the index, is kept, since entries may shift when the mount table
    // changes; if it is gone, index 0, the root, is chosen.
    std::string keep = GetDrive();
    drives_ = ListDrives();
    TStrings* items = GetItems();
    items->BeginUpdate();
    items->Clear();
    for (const auto& d : drives_) items->Add(d.Caption);
    items->EndUpdate();
    int i = 0;
    for (size_t k = 0; k < drives_.size(); ++k)
        if (drives_[k].Path == keep) i = int(k);
    SetItemIndex(i);
}

std::string TDriveComboBox::GetDrive() const {
    int i = GetItemIndex();
    // Falls back to "/" while nothing is chosen or before the drives are read, as in the first
    // UpdateDrives call.
    return i >= 0 && i < int(drives_.size()) ? drives_[size_t(i)].Path : std::string("/");
}

void TDriveComboBox::SetDrive(const std::string& v) {
    std::string p = NormalizeDirectory(v);
    // Only an exact match of the normalized path counts; a directory inside a drive is not enough.
    for (size_t k = 0; k < drives_.size(); ++k)
        if (drives_[k].Path == p) {
            Choose(int(k), true);
            return;
        }
    throw EInvalidArgument("'" + v + "' is not a drive");
}

void TDriveComboBox::SetDirList(TDirectoryListBox* v) {
    if (dirList_ == v) return;
    if (dirList_) {
        dirList_->driveCombo_ = nullptr;
        dirList_->RemoveFreeNotification(this);
    }
    dirList_ = v;
    if (v) {
        // A list has one drive box: a box linked to it before loses its link.
        if (v->driveCombo_ && v->driveCombo_ != this) v->driveCombo_->dirList_ = nullptr;
        v->driveCombo_ = this;
        v->FreeNotification(this);
        // The box moves to the list's drive without opening anything.
        FollowDirectory(v->GetDirectory());
    }
}

void TDriveComboBox::FollowDirectory(const std::string& dir) {
    int i = DriveOfPath(drives_, dir);
    // A directory on the chosen drive, or one on no drive, leaves the choice alone.
    if (i < 0 || i == GetItemIndex()) return;
    Choose(i, false);
}

void TDriveComboBox::Choose(int Index, bool open) {
    bool changed = Index != GetItemIndex();
    SetItemIndex(Index);
    // With open, the list's SetDirectory calls FollowDirectory back, which finds this index
    // already chosen and returns.
    if (open && changed && dirList_) dirList_->SetDirectory(drives_[size_t(Index)].Path);
    // The base Change is called directly: this class's own Change would open the directory list
    // again.
    if (changed && !following_) TCustomComboBox::Change();
}

// SetDirectory may throw EInOutError for a drive that has gone; OnChange then does not run. The
// list's follow-up FollowDirectory returns at once, since the index is already set.
void TDriveComboBox::Change() {
    // The user chose an entry: open it in the directory list, then tell OnChange.
    if (dirList_) dirList_->SetDirectory(GetDrive());
    TCustomComboBox::Change();
}

}  // namespace vcl
