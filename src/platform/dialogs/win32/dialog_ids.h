// Control numbers of the Windows dialogs that have no number of the original dialogs: the
// picture folder row of dialog 106. Shared by dialogs.rc and dialog_views.cpp.
#pragma once

#define kFolderText 1030
#define kFolderBrowse 1031
#define kFolderClear 1032
