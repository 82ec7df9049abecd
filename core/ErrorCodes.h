// Every error code the engine reports, by name: one list, so a report site, the built-in texts,
// the compiled-data builder's error texts and the tests can never disagree about a number.
//
// Codes are six-digit numbers grouped by area; the game's error-text file gives most of them
// their message (core/Error.cpp holds the fifteen built-in texts). The comment on each code says
// when it is reported and, in parentheses, what the message is given.
#pragma once

#include <cstdint>

// ---- Images and memory (100xxx) ----------------------------------------------------------------

// Not an error: "/info" shows the library notices through the error dialog under this code.
constexpr uint32_t kErrLibraryNotices = 100000;
// Memory ran out (also after the "CG size too large" box for a buffer wider than 8192).
constexpr uint32_t kErrMemory = 100010;
// An image file of a type no decoder takes (command name, file name).
constexpr uint32_t kErrImageType = 100030;
// A BMP file that does not start with "BM" (file name).
constexpr uint32_t kErrBmpSignature = 100070;
// A BMP file whose headers, palette or pixel rows do not fit the file (file name).
constexpr uint32_t kErrBmpTruncated = 100080;
// A BMP of a depth other than 1/4/8/24/32, a compressed 4- or 8-bit BMP, or a palette larger
// than the depth allows (file name).
constexpr uint32_t kErrBmpFormat = 100090;
// An image side of 0 or above 8192 in a BMP, PNG, JPEG, GIF, WebP or vcg file (file name).
constexpr uint32_t kErrImageSize = 100091;
// A BMP stored top-down (negative height) (file name).
constexpr uint32_t kErrBmpTopDown = 100092;
// A PNG file the PNG library cannot read (file name).
constexpr uint32_t kErrPngRead = 100200;
// A JPEG image (a file or a frame-bank frame) that failed without a report of its own.
constexpr uint32_t kErrJpegRead = 100210;
// A GIF file that failed without a report of its own.
constexpr uint32_t kErrGifRead = 100215;
// A PSD file: recognised and refused (file name).
constexpr uint32_t kErrPsdRefused = 100220;
// A folder on the way of an object path does not exist (the missing segment).
constexpr uint32_t kErrObjectFolderMissing = 100230;
// A new graphics object is named without its order number (command name).
constexpr uint32_t kErrObjectNumberMissing = 100240;
// A path segment holds a space where spaces are not allowed (the path).
constexpr uint32_t kErrObjectPathSpace = 100242;
// An image object is resized with only one of width and height (command name).
constexpr uint32_t kErrObjectSizePair = 100243;
// An image object is resized without a file to size (command name).
constexpr uint32_t kErrObjectSizeNoFile = 100244;
// A new menu item is created without its text (command name, path).
constexpr uint32_t kErrMenuTextMissing = 100260;
// A rule mask whose size differs from the object it masks (object, its size, mask, its size).
constexpr uint32_t kErrRuleMaskSize = 100310;

// ---- Command arguments (101xxx) ----------------------------------------------------------------

// A keyword value outside its range class's bounds (command, keyword, value, low, high).
constexpr uint32_t kErrArgRange = 101000;
// A keyword value below its range class's lower bound (command, keyword, value, low).
constexpr uint32_t kErrArgBelow = 101010;
// A keyword value that is neither a colour 0..0xFFFFFF nor -1 (command, keyword, value).
constexpr uint32_t kErrArgColourOrNone = 101020;
// A keyword value that is not a colour 0..0xFFFFFF (command, keyword, value).
constexpr uint32_t kErrArgColour = 101030;
// A variable's dimensions give more elements than a variable may hold.
constexpr uint32_t kErrArgArrayTooLarge = 101100;
// A variable dimension below 1.
constexpr uint32_t kErrArgArrayEmpty = 101110;
// A variable of the wrong type for a store or an operator, an operator the variable's type does
// not take, or a declaration or assignment with the wrong number of arguments.
constexpr uint32_t kErrArgVarMismatch = 101140;
// An assignment to a system value that cannot be assigned.
constexpr uint32_t kErrArgSysValueReadOnly = 101150;
// A keyword value above its range class's upper bound (command, keyword, value, high).
constexpr uint32_t kErrArgAbove = 101210;
// A negative keyword value where none is allowed (command, keyword, value).
constexpr uint32_t kErrArgNegative = 101220;
// A graphics object that does not exist is named without a file or an object to share from
// (command name, path).
constexpr uint32_t kErrArgObjectNoSource = 101230;
// The graphics object a command names does not exist (command name, path).
constexpr uint32_t kErrArgObjectMissing = 101250;
// A graphics folder is given a file or an object to share from (command name).
constexpr uint32_t kErrArgFolderSource = 101280;
// A task path that names a folder (command name, path).
constexpr uint32_t kErrArgTaskFolder = 101293;
// A pixel-colour query given only one of its point coordinates (command, missing keyword).
constexpr uint32_t kErrArgPointMissing = 101295;
// A block or call command without the open level it closes or continues (command, command,
// opening command).
constexpr uint32_t kErrFlowLevelMissing = 101300;
// The task a task command names does not exist or has ended (command name, path).
constexpr uint32_t kErrTaskMissing = 101400;
// The task-end command is aimed at the SYSTEM task (command name).
constexpr uint32_t kErrTaskSystemEnd = 101420;
// A movie is played before a file was named (not fatal).
constexpr uint32_t kErrMovieNameEmpty = 101510;
// The movie player could not open or start the named movie (name; not fatal).
constexpr uint32_t kErrMoviePlayFailed = 101520;
// An IF, loop or call would open the 64th level (command name).
constexpr uint32_t kErrFlowNestTooDeep = 101600;
// Image-edit command: an operation that takes no rectangle was given one (command name,
// keyword): exchange 101281, rotation 101282, mosaic 101283, scatter 101284.
constexpr uint32_t kErrEditExchangeRect = 101281;
constexpr uint32_t kErrEditRotateRect = 101282;
constexpr uint32_t kErrEditMosaicRect = 101283;
constexpr uint32_t kErrEditScatterRect = 101284;
// Image-edit command: an object keyword names a folder (command name, path).
constexpr uint32_t kErrEditObjectFolder = 101291;
// Image-edit command: an operation needs object 1 (command name, keyword): copies 101296,
// exchange 101297, pastes and mixes 101298.
constexpr uint32_t kErrEditCopyNoObject = 101296;
constexpr uint32_t kErrEditExchangeNoObject = 101297;
constexpr uint32_t kErrEditPasteNoObject = 101298;

// ---- Save data (102xxx) ------------------------------------------------------------------------

// A task state names a script that is not in the script list (command name).
constexpr uint32_t kErrSaveScriptUnknown = 102130;
// Save files (script/SaveData.h). Loading: the file cannot be opened (command name, keyword name,
// file name); the data number has no record (command name, keyword name); the saved variable is
// of another type (command name, the declaring command of the variable's type).
constexpr uint32_t kErrSaveOpen = 102100;
constexpr uint32_t kErrSaveNoRecord = 102110;
constexpr uint32_t kErrSaveVarType = 102120;
// Saving: the file could not be written (command name, file name, errno, its text); a name with
// '' (102150) or longer than 32 bytes (102160) (command name, name); a data number that holds an
// item already (102170: command name, keyword name, data number).
constexpr uint32_t kErrSaveWrite = 102140;
constexpr uint32_t kErrSaveNameFolder = 102150;
constexpr uint32_t kErrSaveNameLong = 102160;
constexpr uint32_t kErrSaveNumberUsed = 102170;
// Save file contents (command name): not a save file (108030), another version (108040), an
// image record loaded into a variable (108050), variable data above 40,000,000 bytes (108070),
// another dimension count (108080) or dimension size (108090), a variable record loaded into an
// object (108100), an image record without its 1600-byte block (108110).
constexpr uint32_t kErrSaveMagic = 108030;
constexpr uint32_t kErrSaveVersion = 108040;
constexpr uint32_t kErrSaveImageToVar = 108050;
constexpr uint32_t kErrSaveDataTooLarge = 108070;
constexpr uint32_t kErrSaveDimCount = 108080;
constexpr uint32_t kErrSaveDimSize = 108090;
constexpr uint32_t kErrSaveVarToImage = 108100;
constexpr uint32_t kErrSaveImageBlock = 108110;
// A save item whose body does not hold together: a saved type outside 1..3, more than 8
// dimensions, sizes that disagree with the bytes (command name). The internal-error code.
constexpr uint32_t kErrSaveBodyMalformed = 900000;

// ---- Files and packs (104xxx) ------------------------------------------------------------------

// A file could not be read, or a compiled data file is malformed (file name).
constexpr uint32_t kErrFileOpen = 104010;
// Memory ran out while reading a file or for an image or screen buffer (file name, may be
// empty).
constexpr uint32_t kErrFileMemory = 104030;
// A file does not exist (file name).
constexpr uint32_t kErrFileMissing = 104060;
// A file inside a pack is damaged beyond repair (pack name, file name).
constexpr uint32_t kErrPackDamaged = 104100;
// The folder walk for packs found too many folders.
constexpr uint32_t kErrPackFolderCount = 104110;
// The folder walk for packs went too deep.
constexpr uint32_t kErrPackFolderDepth = 104111;
// A pack of another format version, or a pack directory that does not fit its file (pack name).
constexpr uint32_t kErrPackVersion = 104120;
// More packs than can be open at once (the limit).
constexpr uint32_t kErrPackCount = 104130;
// More files in all packs together than can be mounted (the limit).
constexpr uint32_t kErrPackEntryCount = 104140;
// Two packs (neither an update pack) hold the same file name (the name); not fatal.
constexpr uint32_t kErrPackDuplicate = 104150;

// ---- Versions and screen (105xxx) --------------------------------------------------------------

// The compiled data is of another version than the engine reads.
constexpr uint32_t kErrDataVersion = 105000;

// ---- Decompression (106xxx) --------------------------------------------------------------------

// A compressed pack file could not be expanded, for want of memory (file name).
constexpr uint32_t kErrInflateMemory = 106010;

// ---- Variables and labels (107xxx, 108xxx) -----------------------------------------------------

// A subscript beyond its dimension, or a dropped-file index with no file behind it.
constexpr uint32_t kErrVarSubscriptRange = 107010;
// A subscript list that does not match the variable's dimensions, or more than 8 subscripts
// in a declaration.
constexpr uint32_t kErrVarSubscriptCount = 107020;
// A variable that is not declared (beyond the slots, or of type 0).
constexpr uint32_t kErrVarUndeclared = 108010;
// A loop end without an open loop.
constexpr uint32_t kErrLoopEndUnmatched = 108120;
// A label that does not exist, or the script a return goes back to cannot be entered (name).
constexpr uint32_t kErrLabelMissing = 108180;
// A text converted to a number holds other characters than digits, '-' and '.'.
constexpr uint32_t kErrVarTextNotNumber = 108210;
// A system value that refers to a variable is stored a value of another type than the
// variable's.
constexpr uint32_t kErrVarRefType = 108230;
// A number/text conversion between two numeric variables or two of the same type.
constexpr uint32_t kErrVarConvertTypes = 108200;
// A text command on a variable that is not a text variable.
constexpr uint32_t kErrVarNotText = 108220;
// Text commands: a substring start or count past the text's end (120010, 120020), the same for
// removing characters (120110, 120120); the first character of an empty text (101450, command
// and keyword names).
constexpr uint32_t kErrStrSubStart = 120010;
constexpr uint32_t kErrStrSubCount = 120020;
constexpr uint32_t kErrStrRemoveStart = 120110;
constexpr uint32_t kErrStrRemoveCount = 120120;
constexpr uint32_t kErrStrFirstCharEmpty = 101450;

// ---- Sound (110xxx) ----------------------------------------------------------------------------
// A sound command found the sound thread's ring of 1024 commands full; the command is dropped.
constexpr uint32_t kErrSoundQueueFull = 110200;
// The sound command names a folder path together with a file (command name).
constexpr uint32_t kErrSoundFolderFile = 101292;

// ---- Value types (160xxx) ----------------------------------------------------------------------

// Text and number mixed in one operation (or a text negated, or a text subscript).
constexpr uint32_t kErrTypeMixed = 160010;

// ---- Internal errors (9xxxxx) ------------------------------------------------------------------

// A task state text that is malformed.
constexpr uint32_t kErrTaskStateMalformed = 900000;
// An object path that is null.
constexpr uint32_t kErrPathNull = 900020;
// A malformed expression run: stack underflow or overflow, a subscript list closed that was
// never opened, an unknown operation, a keyword text without its evaluator.
constexpr uint32_t kErrExprMalformed = 900030;
// A text join that would exceed 4095 bytes.
constexpr uint32_t kErrExprTextTooLong = 900032;
// A compressed pack file that expands beyond its announced size (file name).
constexpr uint32_t kErrInflateBuffer = 900040;
// A command this build does not have, or one the game's command table does not define.
constexpr uint32_t kErrCommandUnavailable = 900050;
// A task's pc left its script (script name, pc).
constexpr uint32_t kErrRunnerPcOutside = 900060;
// A variable definition (or an allocation) for a variable number without a slot.
constexpr uint32_t kErrVarDefSlot = 900070;
// The game configuration's window caption is too long.
constexpr uint32_t kErrConfigCaption = 901000;
// The game configuration's window size is outside 128x16 .. 8192x8192.
constexpr uint32_t kErrConfigWindowSize = 901020;
// The script list gives a script number beyond its count.
constexpr uint32_t kErrScriptListNumber = 901030;
// A pack could not be opened or holds an unknown storage method, a file could not be had from
// its pack, or a frame bank is malformed (pack or file name).
constexpr uint32_t kErrPackOpen = 901040;

// ---- Message text (101240, 102000, 102030, 102040, 900010) -------------------------------------

// A face number above the font list's count (command name, keyword name, value, count).
constexpr uint32_t kErrFaceNumberAbove = 101240;
// The message text would pass its 8190 bytes (8189 for a value).
constexpr uint32_t kErrMessageTextFull = 102000;
// A value written into the message text is longer than 1024 bytes.
constexpr uint32_t kErrMessageValueLong = 102030;
// No face can be opened to draw text with.
constexpr uint32_t kErrFontCreate = 102040;
// A message code outside the code table.
constexpr uint32_t kErrMessageCode = 900010;

// ---- Game windows and screen modes (101310, 101320, 101330, 105210) ----------------------------

// A window command's value the window does not take: a window number outside 0..3, a size
// outside 1..8192, z-order 3 or a close mode outside 0..2 on the main window (command name,
// keyword name, value).
constexpr uint32_t kErrWindowValue = 101310;
// A window command opens a window without its title (command name).
constexpr uint32_t kErrWindowTitleMissing = 101320;
// The hide-window command names the main window or no window (command name, keyword name, value).
constexpr uint32_t kErrWindowHideMain = 101330;
// The display refused the full-screen mode (not fatal; the window stays a window).
constexpr uint32_t kErrFullscreenChange = 105210;
