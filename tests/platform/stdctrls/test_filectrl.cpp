// The file-system controls over a directory tree made by the test: masks, the directory
// list's rows and navigation, the file list's filters and selection, the drive box read from
// a mount table, the links between them, and form files.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "classes/filer.h"
#include "controls/edit.h"
#include "platform/controls/controls_test_util.h"
#include "stdctrls/filectrl.h"
#include "stdctrls/stdctrls.h"
#include "support/tempdir.h"

using namespace vcl;
using namespace win;
namespace fs = std::filesystem;

namespace {
void Touch(const std::string& path, const std::string& bytes = "x") { std::ofstream(path) << bytes; }

struct FileCtrlTest : WinTest {
    dbvtest::TTempDir tmp;
    std::string root;
    TForm* form = nullptr;
    std::vector<std::string> changes;

    void SetUp() override {
        root = tmp / "tree";
        for (const char* d : {"Alpha", "beta", ".hidden_dir", "photos/2024", "home/ann",
                              "mnt disk/sub", "net"})
            fs::create_directories(root + "/" + d);
        for (const char* f : {"a.BMP", "b.bmp", "c.txt", "D.Bmp", ".secret.bmp", "readme", "ro.bmp"})
            Touch(root + "/" + f);
        chmod((root + "/ro.bmp").c_str(), 0444);
        std::ofstream(tmp / "mounts")
            << "overlay / overlay rw 0 0\n"
            << "proc /proc proc rw 0 0\n"
            << "tmpfs /tmp tmpfs rw 0 0\n"
            << "/dev/sdb1 " << root << "/mnt\\040disk ext4 rw 0 0\n"
            << "server:/x " << root << "/net nfs4 rw 0 0\n"
            << "/dev/sdc1 " << root << "/missing ext4 rw 0 0\n"
            << "/dev/vda1 " << root << "/c.txt ext4 rw 0 0\n"
            << "garbage\n";
        SetDriveSources(tmp / "mounts", root + "/home/ann");
        form = NewForm(500, 400);
        form->Show();
    }
    void TearDown() override {
        WinTest::TearDown();
        SetDriveSources("", "");
    }
    std::vector<std::string> ItemsOf(TCustomListBox* l) {
        std::vector<std::string> v;
        for (int i = 0; i < l->GetItems()->GetCount(); ++i) v.push_back(l->GetItems()->Get(i));
        return v;
    }
    // The rows below the path of the current directory.
    std::vector<std::string> SubdirRows(TDirectoryListBox* d) {
        std::vector<std::string> v;
        for (int i = 0; i < d->GetItems()->GetCount(); ++i)
            if (!d->RowIsOpen(i)) v.push_back(d->GetItems()->Get(i));
        return v;
    }
};
}  // namespace

TEST(FileMasks, MatchIgnoringCaseWithSeveralMasks) {
    struct Case {
        const char* name;
        const char* masks;
        bool match;
    } cases[] = {
        {"photo.BMP", "*.bmp", true},     {"photo.bmp.txt", "*.bmp", false},
        {"README", "*.*", true},          {"README", "*", true},
        {"a.txt", "?.TXT", true},         {"ab.txt", "?.txt", false},
        {"x.ico", "*.bmp;*.ico", true},   {"x.ico", " *.bmp ; *.ICO ", true},
        {"x.png", "*.bmp;*.ico", false},  {"anything", "", true},
        {"a*b", "a*b", true},             {"aXXbYYb", "a*b", true},
        {"aXXbYYc", "a*b", false},        {"data.dbf", "d*a.d?f", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesMaskList(c.name, c.masks), c.match) << c.name << " ~ " << c.masks;
}

TEST_F(FileCtrlTest, DirectoryListShowsThePathAndSubdirectoriesAndOpensRows) {
    auto* dl = Add<TDirectoryListBox>(form, 10, 10, 200, 200);
    auto* label = Add<TLabel>(form, 10, 220, 70, 16);  // narrower than any temporary path
    label->SetAutoSize(false);
    dl->SetDirLabel(label);
    dl->OnChange = [&](TObject*) { changes.push_back(dl->GetDirectory()); };
    dl->SetDirectory(root + "/./photos/../");
    EXPECT_EQ(dl->GetDirectory(), root);
    EXPECT_EQ(changes, std::vector<std::string>{root});
    // "/", then one row per directory down to the tree, then its visible subdirectories.
    auto items = ItemsOf(dl);
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[0], "/");
    int cur = dl->GetItemIndex();
    EXPECT_EQ(items[size_t(cur)], "tree");
    EXPECT_EQ(dl->GetItemPath(cur), root);
    EXPECT_EQ(dl->RowLevel(cur), int(std::count(root.begin(), root.end(), '/')));
    EXPECT_EQ(SubdirRows(dl), (std::vector<std::string>{"Alpha", "beta", "home", "mnt disk", "net",
                                                        "photos"}));
    // The label shows the directory, shortened to its width.
    EXPECT_NE(label->GetCaption().find("..."), std::string::npos);
    EXPECT_EQ(label->GetCaption().substr(label->GetCaption().size() - 5), "/tree");

    // A double click opens a subdirectory; Enter on a row above goes back up.
    int photos = cur + 6;
    ASSERT_EQ(dl->GetItemPath(photos), root + "/photos");
    vt::ClickListItem(dl, photos);
    EXPECT_EQ(dl->GetDirectory(), root) << "a single click only selects";
    TRect r = dl->ItemRect(photos);
    vt::DoubleClick(dl, r.Left + 30, (r.Top + r.Bottom) / 2);
    EXPECT_EQ(dl->GetDirectory(), root + "/photos");
    EXPECT_EQ(SubdirRows(dl), std::vector<std::string>{"2024"});
    vt::ClickListItem(dl, 0);
    vt::PressKey(VK_RETURN);
    EXPECT_EQ(dl->GetDirectory(), "/");
    EXPECT_EQ(changes, (std::vector<std::string>{root, root + "/photos", "/"}));

    // A path that is not a directory is refused with nothing changed.
    for (std::string bad : {root + "/none", root + "/c.txt"}) {
        EXPECT_THROW(dl->SetDirectory(bad), EInOutError) << bad;
        EXPECT_EQ(dl->GetDirectory(), "/");
    }
    EXPECT_EQ(changes.size(), 3u);

    // Opening the current directory again re-reads it, without a change.
    dl->SetDirectory(root + "/Alpha");
    fs::create_directory(root + "/Alpha/new");
    EXPECT_TRUE(SubdirRows(dl).empty());
    dl->OpenCurrent();
    EXPECT_EQ(SubdirRows(dl), std::vector<std::string>{"new"});
    EXPECT_EQ(changes.size(), 4u);
    // The directory removed from under the list: a re-read falls back to its parent.
    fs::remove_all(root + "/Alpha");
    dl->OpenCurrent();
    EXPECT_EQ(dl->GetDirectory(), root);
    EXPECT_EQ(changes.size(), 5u);
}

TEST_F(FileCtrlTest, FileListFiltersByMaskAndKind) {
    auto* fl = Add<TFileListBox>(form, 10, 10, 200, 200);
    fl->SetDirectory(root);
    EXPECT_EQ(ItemsOf(fl), (std::vector<std::string>{"a.BMP", "b.bmp", "c.txt", "D.Bmp", "readme",
                                                     "ro.bmp"}));
    fl->SetMask("*.bmp");
    EXPECT_EQ(ItemsOf(fl), (std::vector<std::string>{"a.BMP", "b.bmp", "D.Bmp", "ro.bmp"}));
    struct Case {
        TFileType type;
        const char* masks;
        std::vector<std::string> items;
    } cases[] = {
        {{ftReadOnly}, "*.*", {"ro.bmp"}},
        {{ftVolumeID}, "*.*", {}},
        {{ftHidden}, "*.bmp", {".secret.bmp"}},
        {{ftNormal, ftHidden}, "*.bmp", {".secret.bmp", "a.BMP", "b.bmp", "D.Bmp", "ro.bmp"}},
        {{ftDirectory}, "*.none",
         {"[..]", "[Alpha]", "[beta]", "[home]", "[mnt disk]", "[net]", "[photos]"}},
        {{ftArchive, ftDirectory}, "*.txt;readme",
         {"[..]", "[Alpha]", "[beta]", "[home]", "[mnt disk]", "[net]", "[photos]", "c.txt",
          "readme"}},
    };
    for (const Case& c : cases) {
        fl->SetFileType(c.type);
        fl->SetMask(c.masks);
        EXPECT_EQ(ItemsOf(fl), c.items) << c.masks;
    }
    EXPECT_EQ(fl->GetFilePath(0), root.substr(0, root.rfind('/')));
    EXPECT_EQ(fl->GetFilePath(1), root + "/Alpha");
    // A directory row is not a file name.
    fl->SetItemIndex(1);
    EXPECT_EQ(fl->GetFileName(), "");
    // The glyphs: a folder or a sheet before each name.
    fl->SetShowGlyphs(true);
    int polygons = 0;
    for (const auto& op : vt::PaintLog(fl)) polygons += op.Kind == ckPolygon;
    EXPECT_GE(polygons, 9);
}

TEST_F(FileCtrlTest, FileNameFollowsTheSelectionAndSurvivesRereads) {
    auto* fl = Add<TFileListBox>(form, 10, 10, 200, 200);
    auto* edit = Add<TEdit>(form, 10, 220, 200, 21);
    fl->SetFileEdit(edit);
    fl->SetMask("*.bmp;*.txt");
    fl->SetDirectory(root);
    fl->OnChange = [&](TObject*) { changes.push_back(fl->GetFileName()); };
    EXPECT_EQ(edit->GetText(), "*.bmp;*.txt");
    vt::ClickListItem(fl, 1);
    EXPECT_EQ(fl->GetFileName(), root + "/b.bmp");
    EXPECT_EQ(edit->GetText(), "b.bmp");
    vt::ClickListItem(fl, 1);  // the same again: no change
    EXPECT_EQ(changes, std::vector<std::string>{root + "/b.bmp"});
    // A new file shows after a re-read; the selection stays on its name.
    Touch(root + "/aa.txt");
    fl->ReadFileNames();
    EXPECT_EQ(fl->GetItems()->Get(fl->GetItemIndex()), "b.bmp");
    EXPECT_EQ(changes.size(), 1u);
    // The selected file removed: the selection goes and OnChange tells.
    fs::remove(root + "/b.bmp");
    fl->ReadFileNames();
    EXPECT_EQ(fl->GetFileName(), "");
    EXPECT_EQ(edit->GetText(), "*.bmp;*.txt");
    // A full path moves the list to its directory.
    Touch(root + "/photos/2024/sun.BMP");
    fl->SetFileName(root + "/photos/2024/sun.BMP");
    EXPECT_EQ(fl->GetDirectory(), root + "/photos/2024");
    EXPECT_EQ(changes, (std::vector<std::string>{root + "/b.bmp", "", root + "/photos/2024/sun.BMP"}));
    EXPECT_THROW(fl->SetFileName(root + "/none/x.bmp"), EInOutError);
}

TEST_F(FileCtrlTest, DrivesComeFromTheMountTableAndFollowTheDirectoryList) {
    auto drives = ListDrives();
    std::vector<std::string> paths, captions;
    for (const auto& d : drives) {
        paths.push_back(d.Path);
        captions.push_back(d.Caption);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{"/", root + "/home/ann", root + "/mnt disk",
                                               root + "/net"}));
    EXPECT_EQ(captions[0], "/");
    EXPECT_EQ(captions[1], "Home (" + root + "/home/ann)");
    EXPECT_EQ(captions[2], "mnt disk (" + root + "/mnt disk)");

    auto* dl = Add<TDirectoryListBox>(form, 10, 10, 200, 200);
    auto* fl = Add<TFileListBox>(form, 220, 10, 200, 200);
    auto* dc = Add<TDriveComboBox>(form, 10, 220, 200, 21);
    int dirChanges = 0;
    dl->OnChange = [&](TObject*) { ++dirChanges; };
    dc->OnChange = [&](TObject*) { changes.push_back(dc->GetDrive()); };
    dl->SetFileList(fl);
    dc->SetDirList(dl);
    dl->SetDirectory(root + "/mnt disk/sub");
    EXPECT_EQ(dc->GetDrive(), root + "/mnt disk");
    EXPECT_EQ(dc->GetText(), captions[2]);
    EXPECT_EQ(fl->GetDirectory(), root + "/mnt disk/sub");
    dl->SetDirectory(root);
    EXPECT_EQ(dc->GetDrive(), "/");
    // The user picks the home drive: the lists go there.
    dirChanges = 0;
    vt::SelectComboItem(dc, 1);
    EXPECT_EQ(dl->GetDirectory(), root + "/home/ann");
    EXPECT_EQ(fl->GetDirectory(), root + "/home/ann");
    EXPECT_EQ(dirChanges, 1);
    EXPECT_EQ(changes, (std::vector<std::string>{root + "/mnt disk", "/", root + "/home/ann"}));
    // From code: a drive moves the list; something that is not a drive is refused.
    dc->SetDrive(root + "/net/");
    EXPECT_EQ(dl->GetDirectory(), root + "/net");
    EXPECT_THROW(dc->SetDrive(root + "/photos"), EInvalidArgument);
    EXPECT_EQ(dc->GetDrive(), root + "/net");
    // Freeing a linked control leaves no dangling link.
    Free(dl);
    EXPECT_EQ(dc->GetDirList(), nullptr);
    dc->SetDrive("/");
}

TEST_F(FileCtrlTest, LinksAndSettingsGoThroughFormFiles) {
    RegisterClasses({&TDirectoryListBox::StaticClass(), &TFileListBox::StaticClass(),
                     &TDriveComboBox::StaticClass(), &TLabel::StaticClass(), &TEdit::StaticClass()});
    form->SetName("Files");
    auto* dl = Add<TDirectoryListBox>(form, 10, 10, 200, 200);
    dl->SetName("Dirs");
    auto* fl = Add<TFileListBox>(form, 220, 10, 200, 200);
    fl->SetName("Files1");
    auto* dc = Add<TDriveComboBox>(form, 10, 220, 200, 21);
    dc->SetName("Drives");
    auto* label = Add<TLabel>(form, 10, 250, 200, 16);
    label->SetName("Where");
    auto* edit = Add<TEdit>(form, 220, 220, 200, 21);
    edit->SetName("Name");
    dl->SetFileList(fl);
    dl->SetDirLabel(label);
    dc->SetDirList(dl);
    fl->SetFileEdit(edit);
    fl->SetMask("*.bmp;*.ico");
    fl->SetFileType({ftNormal, ftDirectory});
    fl->SetShowGlyphs(true);
    std::string text = ComponentToText(form);
    EXPECT_NE(text.find("FileList = Files1"), std::string::npos) << text;
    EXPECT_NE(text.find("DirList = Dirs"), std::string::npos) << text;
    EXPECT_NE(text.find("Mask = '*.bmp;*.ico'"), std::string::npos) << text;
    EXPECT_EQ(text.find("Directory ="), std::string::npos) << "the directory is where the program runs";

    TForm* g = NewForm(500, 400);
    ReadComponentFromText(text, g);
    auto* dl2 = dynamic_cast<TDirectoryListBox*>(g->FindComponent("Dirs"));
    auto* fl2 = dynamic_cast<TFileListBox*>(g->FindComponent("Files1"));
    auto* dc2 = dynamic_cast<TDriveComboBox*>(g->FindComponent("Drives"));
    ASSERT_TRUE(dl2 && fl2 && dc2);
    EXPECT_EQ(dl2->GetFileList(), fl2);
    EXPECT_EQ(dc2->GetDirList(), dl2);
    EXPECT_EQ(fl2->GetFileEdit(), g->FindComponent("Name"));
    EXPECT_EQ(fl2->GetFileType(), (TFileType{ftNormal, ftDirectory}));
    EXPECT_TRUE(fl2->GetShowGlyphs());
    // The read links work.
    dl2->SetDirectory(root);
    EXPECT_EQ(fl2->GetDirectory(), root);
    EXPECT_EQ(ItemsOf(fl2).back(), "ro.bmp");
    EXPECT_EQ(dynamic_cast<TLabel*>(g->FindComponent("Where"))->GetCaption(), root);
}
