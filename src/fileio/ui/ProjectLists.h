#pragma once

#include <cstdint>
#include <functional>

class QComboBox;
class QMenu;

// Lists of the open projects that windows offer to choose from. Items carry the project's
// integer id (never the project itself: a project may close while the list is shown); the
// project manager's findById turns it back into the project.

// Clears the combo box and adds one item per open project in the project manager's order (with
// onlyWithFile, only projects saved as a project file), showing the file name shortened in the
// middle to the box's width, the full name as its tool tip. The current project's item is
// selected, none when it is not listed. The box's change handler runs for that selection.
void fillProjectComboBox(QComboBox *comboBox, bool onlyWithFile);

// Clears the menu and adds one item per open project: the project's short label as caption, its
// id as the item's data; clicking an item calls clickHandler with that id.
void fillProjectPopupMenu(QMenu *menu, const std::function<void(int32_t projectId)> &clickHandler);
