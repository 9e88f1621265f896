// File-system controls: the directory list (the path from "/" down to the current directory,
// then its subdirectories), the file list (a directory's files filtered by masks and kinds)
// and the drive box (the root, the user's home and the mounted file systems), linked so that
// choosing a drive or opening a directory moves the others along.
#pragma once
#include <string>
#include <vector>

#include "controls/controls.h"
#include "stdctrls/lists.h"

namespace vcl {

class TCustomEdit;
class TCustomLabel;
class TFileListBox;
class TDriveComboBox;

// What a file list shows. Linux keeps no archive or volume flags: every regular file counts
// as one to archive, and there are no volume labels. Names starting with '.' are hidden.
DBV_ENUM(TFileAttr, ftReadOnly, ftHidden, ftSystem, ftVolumeID, ftDirectory, ftArchive, ftNormal);
using TFileType = TSet<TFileAttr>;

// ---- helpers ----
// A name against one mask: '*' any run, '?' one character, letters compared ignoring ASCII
// case; "*.*" matches every name, with or without a dot.
bool MatchesMask(const std::string& Name, const std::string& Mask);
// Against a list separated by ';' (blanks around each mask ignored; an empty list is "*").
bool MatchesMaskList(const std::string& Name, const std::string& Masks);
// An absolute path without "." and ".." parts or a trailing '/' ("/" for the root); a
// relative one is taken from the current directory.
std::string NormalizeDirectory(const std::string& Path);
// The path shortened with "..." in place of leading directories until it fits MaxWidth
// pixels in Font ("/home/.../photos/2024"); at worst the last name alone.
std::string MinimizeName(const std::string& Path, TFont* Font, int MaxWidth);

struct TDriveEntry {
    std::string Path;     // the directory the entry opens
    std::string Caption;  // what the drive box shows
};
// The drives offered: "/" first, the home directory (when it is not the root), then the
// mount points of real file systems read from the mount table (pseudo file systems, places
// under /proc, /sys, /dev and /run, snap images and mounted files left out), in path order.
std::vector<TDriveEntry> ListDrives();
// Where ListDrives reads the mount table (default "/proc/self/mounts") and which directory is
// home (default $HOME); empty restores the default. For tests.
void SetDriveSources(const std::string& MountsFile, const std::string& Home);
// The entry holding Path: the one with the longest path that is Path or one of its parents.
int DriveOfPath(const std::vector<TDriveEntry>& Drives, const std::string& Path);

// ---------------------------------------------------------------------------------------------
// The path to the current directory, one row per directory from "/", each under the one
// before, then the subdirectories of the current one (hidden ones left out), sorted ignoring
// case. Double click or Enter opens the selected row (OpenCurrent).
class TDirectoryListBox : public TCustomListBox {
    DBV_CLASS(TDirectoryListBox, TCustomListBox)
public:
    explicit TDirectoryListBox(TComponent* AOwner);
    ~TDirectoryListBox() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    const std::string& GetDirectory() const { return directory_; }
    // Raises EInOutError for a path that is not a directory (nothing changes then). A change
    // re-reads the list, moves the linked controls along and runs OnChange.
    void SetDirectory(const std::string& v);
    // The drive entry holding the directory.
    std::string GetDrive() const;
    // The full path of a row.
    std::string GetItemPath(int Index) const;
    // Opens the selected row; opening the current directory again re-reads it and the linked
    // file list (new or removed entries show).
    void OpenCurrent();
    // Reads the directory again.
    void ReadDirectory();
    // Shows the directory (shortened to fit unless the label sizes itself).
    TCustomLabel* GetDirLabel() const { return dirLabel_; }
    void SetDirLabel(TCustomLabel* v);
    TFileListBox* GetFileList() const { return fileList_; }
    void SetFileList(TFileListBox* v);
    // Row level (0 for "/") and whether the row is the current directory or one above it.
    int RowLevel(int Index) const;
    bool RowIsOpen(int Index) const;

    TNotifyEvent OnChange;

protected:
    friend class TDriveComboBox;
    virtual void Change();
    void DrawItem(int Index, TRect Rect, TOwnerDrawState State) override;
    void KeyPress(char& Key) override;
    void DblClick() override;
    void CMFontChanged(TMessage& M) override;
    void Loaded() override;

private:
    void ApplyDirectory(const std::string& dir, bool force);
    void UpdateLabel();
    void UpdateRowHeight();
    struct TRow {
        std::string Path;
        int Level;
        bool Open;
    };
    std::vector<TRow> rows_;
    std::string directory_;
    TCustomLabel* dirLabel_ = nullptr;
    TFileListBox* fileList_ = nullptr;
    TDriveComboBox* driveCombo_ = nullptr;  // set by the drive box linked to this list
};

// ---------------------------------------------------------------------------------------------
// The files of a directory that match Mask and FileType, sorted ignoring case; directories
// (with ftDirectory) come first as "[name]", with "[..]" below the root.
class TFileListBox : public TCustomListBox {
    DBV_CLASS(TFileListBox, TCustomListBox)
public:
    explicit TFileListBox(TComponent* AOwner);
    void Notification(TComponent* AComponent, TOperation Operation) override;

    const std::string& GetDirectory() const { return directory_; }
    // Raises EInOutError for a path that is not a directory (nothing changes then).
    void SetDirectory(const std::string& v);
    // Masks separated by ';' ("*.bmp;*.ico"), compared ignoring case. Default "*.*".
    const std::string& GetMask() const { return mask_; }
    void SetMask(const std::string& v);
    bool IsMaskStored() const { return mask_ != "*.*"; }
    TFileType GetFileType() const { return fileType_; }
    void SetFileType(TFileType v);
    // A small picture before each name (a sheet for files, a folder for directories).
    bool GetShowGlyphs() const { return showGlyphs_; }
    void SetShowGlyphs(bool v);
    // The selected file's full path ("" with no file selected). Setting a full path moves
    // the list to its directory; the name is selected when the list shows it.
    std::string GetFileName() const;
    void SetFileName(const std::string& v);
    // The full path of a row ("[..]" and "[name]" give the directories).
    std::string GetFilePath(int Index) const;
    bool RowIsDirectory(int Index) const;
    // Reads the directory again, keeping the selected name when it is still there.
    void ReadFileNames();
    // Shows the selected name, or the mask while nothing is selected.
    TCustomEdit* GetFileEdit() const { return fileEdit_; }
    void SetFileEdit(TCustomEdit* v);

    // Runs when FileName changes (a user's choice, code, or a re-read that drops it).
    TNotifyEvent OnChange;

protected:
    virtual void Change();
    void Click() override;
    void DrawItem(int Index, TRect Rect, TOwnerDrawState State) override;
    void CMFontChanged(TMessage& M) override;
    void Loaded() override;

private:
    void SelectionChanged();
    void UpdateRowHeight();
    void UpdateEdit();
    std::string directory_;
    std::string mask_ = "*.*";
    TFileType fileType_{ftNormal};
    bool showGlyphs_ = false;
    std::vector<bool> isDir_;
    std::string lastFileName_;
    TCustomEdit* fileEdit_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// A drop-down list of the drives of ListDrives. Drive is the chosen entry's path; choosing
// one (or setting Drive) opens it in the linked directory list, and the list's moves to
// another drive choose that one here. OnChange runs whenever Drive changes.
class TDriveComboBox : public TCustomComboBox {
    DBV_CLASS(TDriveComboBox, TCustomComboBox)
public:
    explicit TDriveComboBox(TComponent* AOwner);
    ~TDriveComboBox() override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    std::string GetDrive() const;
    // Raises EInvalidArgument for a path that is not one of the drives.
    void SetDrive(const std::string& v);
    TDirectoryListBox* GetDirList() const { return dirList_; }
    void SetDirList(TDirectoryListBox* v);
    const std::vector<TDriveEntry>& Drives() const { return drives_; }
    // Reads the drives again (a file system mounted or unmounted since).
    void UpdateDrives();

protected:
    friend class TDirectoryListBox;
    void Change() override;

private:
    // Follows the linked list's directory without opening anything.
    void FollowDirectory(const std::string& dir);
    void Choose(int Index, bool open);
    std::vector<TDriveEntry> drives_;
    TDirectoryListBox* dirList_ = nullptr;
    bool following_ = false;
};

}  // namespace vcl
