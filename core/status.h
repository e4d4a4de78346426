// What went wrong with one file or folder, in terms the report can explain.
#pragma once

namespace tavrel {

enum class Reason {
  kNone,
  kNotFound,           // the path does not exist (any more)
  kAccessDenied,       // the system refused access
  kReadOnly,           // the file may not be written
  kReadOnlyVolume,     // the file system is mounted read-only
  kDiskFull,           // no space or quota left for the new file
  kNameTooLong,        // the path is longer than the platform allows
  kNotRegularFile,     // a FIFO, socket, device or other special entry: skipped
  kLink,               // a symbolic link (or reparse point) below a dropped folder: not followed
  kInUse,              // another program holds the file without sharing it
  kBeingWritten,       // another program has the file open for writing
  kUnsupported,        // the file system lacks a call the replace needs
  kTooManyOpen,        // the process or system is out of file handles
  kIoError,            // the disk or the connection to it failed
  kDisconnected,       // a network file system lost its server
  kTooLarge,           // the file is larger than the file system allows
  kNoMemory,           // the system is out of memory
  kChanged,            // another program changed the file while it was being stripped
  kCannotList,         // a folder could not be listed
  kReadFailed,         // reading the file failed for another reason
  kWriteFailed,        // writing the new file failed for another reason
  kReplaceFailed,      // moving the new file over the old one failed
  kFolderNotSynced,    // the file was replaced, but the folder could not be flushed
  kFileLocked,         // the file's own flags (immutable, append-only) forbid replacing it
  kFolderLocked,       // the folder's flags (immutable, append-only) forbid a new file in it
  kOwnerNotKept,       // the new file could not be given the old one's owner
  kGroupNotKept,       // the new file could not be given the old one's group
  kAttributesNotKept,  // an extended attribute or ACL could not be given to the new file
  kLeftover,           // an unfinished new file of a Tavrel run, never examined
  kVersionStore,       // a version-control store below a dropped folder, not entered
  kLinksKept,          // stripped, but the file's other hard links keep the old content
  kOldKept,            // stripped, but the old file could not be removed from its side name
  kCancelled,          // the run was stopped before it reached the file
  kSystemError,        // an error the platform layer could not name; see `code`
};

struct Status {
  Reason reason = Reason::kNone;
  int code = 0;                 // the platform's error number, 0 when there is none
  Reason step = Reason::kNone;  // what was being done, when the cause alone would not say

  bool ok() const { return reason == Reason::kNone; }
};

// A failure with no specific cause takes the name of the step that failed.
inline Status InStep(Status s, Reason step) {
  if (s.reason == Reason::kSystemError) s.reason = step;
  return s;
}

}  // namespace tavrel
