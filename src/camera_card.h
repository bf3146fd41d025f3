// camera_card: the VX-CAM's memory card as the program sees it. The camera is
// only ever reached through the files of its card, which shows up as a
// mass-storage volume; on Linux its root is the volume's mount point and "/"
// joins the parts below it.
//
//   <root>/DCIM/                 presence means the camera is connected
//   <root>/DCIM/100VXCAM/        the camera's own recording folder (DCF name)
//   <root>/DCIM/NNNxxxxx/*.trm   recordings (".mov" accepted too), each with
//   <root>/DCIM/NNNxxxxx/*.gps   a GPS track of the same base name
//   <root>/settings.txt          the camera's configuration
//   <root>/trevalon.bin          a firmware file placed for the camera
//   <root>/PLAYERS/LINUX/        receives the studio's package and a README, to
//                                install the studio from on another computer
//
// Threading: pure functions and constants (camera_card_connected reads the
// file system); any thread. No GUI toolkit dependency.
#pragma once

#include <string>
#include <string_view>

namespace camera_card {

// Text that a camera volume's label contains.
inline constexpr std::string_view volume_label_mark = "TR-VIDEOS";
inline constexpr std::string_view dcim_folder = "DCIM";
inline constexpr std::string_view own_recording_folder = "DCIM/100VXCAM";
inline constexpr std::string_view players_folder = "PLAYERS/LINUX";
inline constexpr std::string_view settings_file = "settings.txt";
inline constexpr std::string_view firmware_file = "trevalon.bin";
inline constexpr std::string_view track_extension = ".gps";

// Whether a volume with this label is the camera: the label merely has to
// contain "TR-VIDEOS".
bool is_camera_label(std::string_view label);

// `part` below the camera root, joined with "/" (the root may or may not end
// with one). An empty root stays empty: there is no camera.
std::string path_in(const std::string& root, std::string_view part);

// Whether the camera at `root` counts as connected: its "DCIM" folder exists.
// A camera volume without it is not connected.
bool is_connected(const std::string& root);

// Whether a folder name below "DCIM" is a recording folder in the DCF way:
// three digits from 100 to 999, then five characters.
bool is_recording_folder_name(std::string_view name);

// Whether a file name is a recording: extension ".trm" or ".mov", in any
// letter case.
bool is_recording_file_name(std::string_view name);

// The GPS track that belongs to a recording: the same path with the
// extension ".gps" (a name without extension gets ".gps" appended).
std::string track_path_for(const std::string& movie_path);

} // namespace camera_card
