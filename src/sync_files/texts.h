// Fixed texts of the sync folder file service that the page and peers see.
#pragma once

namespace nuvok::sync_texts {

inline constexpr const char* kPathTraversal = "Path traversal detected";
inline constexpr const char* kOwnData = "the path holds the program's own data, which is never synced";
// Followed by the folder's path.
inline constexpr const char* kSyncFolderMissing = "the sync folder is missing: ";
inline constexpr const char* kRefuseDeleteDirectory = "refusing to delete a directory";
inline constexpr const char* kTargetNotDirectory = "Target path is not a directory";
inline constexpr const char* kFileDoesNotExist = "File does not exist";
inline constexpr const char* kPathDoesNotExist = "Path does not exist";
inline constexpr const char* kUnknownPath = "unknown path";
inline constexpr const char* kWriteWholeBuffer = "failed to write whole buffer";
inline constexpr const char* kChunkTooLarge = "requested chunk size is too large";
// Followed by the size asked for, then " bytes".
inline constexpr const char* kNoRoomForFile = "not enough free space in the folder's file system for a file of ";
inline constexpr const char* kCopyTooDeep = "folders nested more than 1000 deep are not copied";
inline constexpr const char* kNoFreeName = "no free name for the copy";
inline constexpr const char* kChunkRequestShort = "chunk request too short";
inline constexpr const char* kChunkRequestHead = "chunk request head is not a JSON object";
inline constexpr const char* kChunkRequestOp = "unknown chunk operation";
inline constexpr const char* kChunkBatchBroken = "chunk batch cannot be taken apart";
inline constexpr const char* kChunkBatchTooLong = "chunk batch holds too many requests";
inline constexpr const char* kChunkBatchTooLarge = "chunk batch asks for too many bytes";
inline constexpr const char* kPlacementSamePath = "the partial file and its target are the same path";
inline constexpr const char* kPlacementNoPart = "the partial file is missing";
inline constexpr const char* kPlacementKeepPath = "the version replaced cannot be kept at that path";
// printf format: how many names, then the folder.
inline constexpr const char* kNamesNotUtf8LeftOut =
    "[nuvok] get_files: left out %zu names that are not valid UTF-8 in %s\n";
// printf format: how many files were read and hashed, then the folder (a
// listing that found every hash in the cache says nothing).
inline constexpr const char* kFilesHashed = "[nuvok] get_files: hashed %zu files of %s\n";
inline constexpr const char* kPlacementNotBeside = "the partial file must be in its target's folder";

// Names the sync machinery keeps inside every sync folder.
inline constexpr const char* kTrustMarker = "Nu-Vok (do not delete).txt";
inline constexpr const char* kIndexFile = ".nuvok-index.json";
inline constexpr const char* kIndexFilePrefix = ".nuvok-index.json.";
inline constexpr const char* kTrashFolder = ".nuvok-trash";
inline constexpr const char* kPartSuffix = ".nuvok-part";

inline constexpr const char* kFolderChangeEvent = "fs:onFolderChange";

}  // namespace nuvok::sync_texts
