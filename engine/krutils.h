// Dataset, persistence and drawing helpers shared by the library's components: table kind
// tests, record number and count helpers, a memo preview, INI persistence of a control's
// bounds, data-source discovery, component names, table paths, a font-height helper, the
// button-face painter, the one-pixel nudge behind Avoidance, and the engine progress hooks.
#pragma once
#include <string>

#include "engine/krtypes.h"
#include "graphics/types.h"

namespace vcl {
class TBDEDataSet;
class TCanvas;
class TComponent;
class TControl;
class TDataSource;
class TField;
class TFont;
class TTable;
}  // namespace vcl

namespace dbv {

// ---- table kinds ----
// An engine table: TableType ordinal above 3, or ttDefault with the low 16 bits of Handle
// below 255 (so a closed ttDefault table counts). Never raises; false for null.
bool krIsHalcyra(vcl::TTable* Table);
// ttParadox, or ttDefault with a table name ending in ".DB". False for null or empty names.
bool krIsParadox(vcl::TTable* Table);
// ttDBase, or ttDefault on a cursor (low 16 bits of Handle above 255) whose table name
// contains ".DBF". False for null or empty names.
bool krIsDbase(vcl::TTable* Table);

// ---- records ----
// The current record's number as the cursor reports it: the physical record number for
// cursors with record numbers, the sequence number for cursors with sequence numbers; the
// record count at the end of the dataset. Raises EDatabaseError on a closed dataset.
int krGetRecNo(vcl::TBDEDataSet* DataSet);
// The cursor's record count (no error check: 0 for a closed dataset).
int krRecordCount(vcl::TBDEDataSet* DataSet);
// At most the first 255 bytes of the memo field's stored value in the current record.
void krGetMemoDisplay(vcl::TField* Field, std::string& Text);

// ---- INI persistence of Left, Top, Width, Height and Align ----
// Target := Value, with ".INI" appended when Value is not empty and has no extension.
void krSetINIFileName(const std::string& Value, std::string& Target);
// Restores the five values from sections Name+"Left" ... Name+"Align" (key = the value's
// name; defaults = the current values). A bare file name lives in the system directory; a
// name found neither as given nor under krWinDir returns false and changes nothing.
bool krLoadFromIni(vcl::TControl* Control, const std::string& FileName);
// Stores the five values; false (and nothing raised) when the file cannot be written.
bool krSaveToIni(vcl::TControl* Control, const std::string& FileName);
// The system directory with a trailing separator.
void krWinDir(std::string& Dir);

// ---- data-source discovery ----
// The data source with the 0-based Index among the owner's components in order, then among
// the components of the application's data modules; past the last one, the last one seen;
// null when there is none.
vcl::TDataSource* krNextDataSource(vcl::TComponent* Owner, int Index);
// krNextDataSource(Component, 0) for a form, null for anything else.
vcl::TDataSource* krFirstDataSource(vcl::TComponent* Component);
// For a control Self dropped on the form Owner: the first data source (in krNextDataSource's
// order) that no other component of Owner uses, SourceOf telling which one a component uses
// (null for one of another kind); the last one when all are taken; null when Owner is no form
// or has none.
vcl::TDataSource* krUnusedDataSource(vcl::TComponent* Owner, vcl::TComponent* Self,
                                     const std::function<vcl::TDataSource*(vcl::TComponent*)>& SourceOf);

// ---- names and strings ----
// True when Value equals (ignoring case) one of the ";"-separated field names of List.
bool krValueMatch(const std::string& List, const std::string& Value);
// S without leading and trailing blanks (character 32 only).
void krAllTrim(const std::string& S, std::string& Result);
// True when no component owned by Owner is called Name (ignoring case).
bool TryName(const std::string& Name, vcl::TComponent* Owner);
// A free name from the class name without its leading "T": krDBEdit1, krDBEdit2, ...
void UniqueName(vcl::TComponent* Component, std::string& Name);

// ---- table paths ----
// The table's directory: its database name without trailing separators when that is a
// directory (contains '/', '\' or ':'), otherwise the path of the alias of that name.
void GetTablePath(vcl::TTable* Table, std::string& Path);
// The directory joined with the table name (the table name alone without a database name).
void GetFullTableName(vcl::TTable* Table, std::string& FullName);
// The PATH parameter of an alias (the string list's index error when it has no parameters).
void GetAliasPath(const std::string& Alias, std::string& Path);

// ---- drawing and layout ----
// The height an edit needs for the font: its text-metric height plus a quarter of the
// smaller of its and the system font's text-metric heights.
int GetMinFontHeight(vcl::TFont* Font);
// Paints a button face in Client and returns the content rectangle (Client inset by
// BevelWidth, one pixel right and down when IsDown).
vcl::TRect krDrawButtonFace(vcl::TCanvas* Canvas, const vcl::TRect& Client, int BevelWidth,
                            TkrButtonStyle Style, bool IsRounded, bool IsDown, bool IsFocused);
// Moves the control one pixel away from the mouse at client point (X, Y).
void krCheckAvoidance(vcl::TControl* Control, int X, int Y);
// Moves Control by (DX, DY), kept inside its parent's client rectangle (run-time dragging).
void krMoveInsideParent(vcl::TControl* Control, int DX, int DY);

// ---- engine progress hooks ----
// Gives Hook (a window handle) to the engine as the progress window of every active table
// owned by Owner; krUNHookGauge gives 0.
void krHookGauge(uint32_t Hook, vcl::TComponent* Owner);
void krUNHookGauge(vcl::TComponent* Owner);

}  // namespace dbv
