// The install folder's path checked element by element, each by what the
// element itself is and never by what a link in it leads to: any user may
// make a folder in C:\ and turn it into a junction or symbolic link to a
// folder that passes every other check, and re-point it once the service
// runs from it. The system reads each element (installer/actions); the
// decisions are here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"

namespace installer {

using platform::Error;
using platform::Result;

// The install folder's path from its drive's root down, the folder last:
// "C:\Apps\Q" gives "C:\", "C:\Apps", "C:\Apps\Q" (normalised).
[[nodiscard]] std::vector<std::wstring> pathElements(std::wstring_view folder);

// What the system shows of one element that exists, read without
// following it (FILE_FLAG_OPEN_REPARSE_POINT).
struct ElementFacts {
    std::wstring path;          // the element as named, normalised
    bool directory = true;      // FILE_ATTRIBUTE_DIRECTORY
    bool reparsePoint = false;  // FILE_ATTRIBUTE_REPARSE_POINT, of the element or of its directory entry
    bool device = false;        // opens as a device, not a file on a disk (GetFileType)
    std::wstring finalPath;     // where its handle is (GetFinalPathNameByHandleW), without "\\?\"
};

// Refused: a reparse point of any kind (a junction, a symbolic link, a
// volume mount point: "Reparse Points", each redirects what is below it),
// a file or a device where a folder must be, and an element whose handle
// is somewhere other than its name says (a link the system follows even
// when told not to, as Wine does with a Unix symbolic link, or a drive
// letter that stands for a folder). The drive's root is held to the last
// rule only. Names are compared without regard to case; a short (8.3)
// name of an existing folder differs from its final path and is refused
// too: the long name works.
[[nodiscard]] Error checkPathElement(const ElementFacts& element);

// What QueryDosDeviceW gives for the folder's drive letter: a volume's
// device ("\Device\HarddiskVolume3") for a real drive; "\??\C:\Some\Folder"
// for a letter that subst or DefineDosDevice made to stand for a folder
// (or "\Device\HarddiskVolume3\Some\Folder", given as a raw target),
// which is refused: that folder's own path is the one to check.
[[nodiscard]] Error checkDriveDevice(std::wstring_view folder, std::wstring_view dosDevice);

// The install folder as the check found it, for the step that makes it as
// the system: its path, and how many of its elements below the root
// existed then ("2|C:\Apps\Q": both).
struct FolderPlan {
    std::wstring folder;
    std::size_t existing = 0;
};
[[nodiscard]] std::wstring joinFolderPlan(const FolderPlan& plan);
[[nodiscard]] Result<FolderPlan> parseFolderPlan(std::wstring_view text);
// The plan's elements that did not exist at the check, the deepest first:
// the folders the install makes, in the order they are removed again.
[[nodiscard]] std::vector<std::wstring> absentAtCheck(const FolderPlan& plan);

// The making step's rule for one element below the root: one that exists
// now (or that its creation finds there) but did not at the check was made
// by someone else in between, and is refused whatever it is: they own it,
// or what they put in it. One that existed then and is gone now (an
// upgrade's removal of the old version took it) is made anew.
[[nodiscard]] Error checkElementAtCreation(std::wstring_view path, bool existedAtCheck, bool existsNow);

}  // namespace installer
