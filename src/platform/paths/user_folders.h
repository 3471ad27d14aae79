#pragma once

#include <optional>
#include <string>

namespace kestran {

// The user's home folder: $HOME when it is absolute, else the password database's entry; none
// when neither names one. Nothing falls back to a shared folder such as /tmp.
std::optional<std::string> homeFolder();

// The XDG base folders: the variable when it holds an absolute path, else the usual folder
// under the home folder; none without a home folder.
std::optional<std::string> configHome(); // $XDG_CONFIG_HOME, ~/.config
std::optional<std::string> stateHome();  // $XDG_STATE_HOME, ~/.local/state
std::optional<std::string> cacheHome();  // $XDG_CACHE_HOME, ~/.cache

// How a folder of ours stands: missing, a folder of this user (not a symlink), or anything else
// (someone else's folder, a symlink, a file), which is never read from or written into.
enum class FolderState { missing, ours, foreign };
FolderState folderState(const std::string& path);

// Creates `path` (and missing parents) as private folders of this user: the last one gets 0700,
// also when it existed already. False when it is not ours afterwards.
bool makePrivateFolder(const std::string& path);

} // namespace kestran
