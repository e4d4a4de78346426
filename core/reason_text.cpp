/*
 * Turns a Status into the Chinese text a report line shows after a failed path. Phrase maps each
 * Reason to one fixed phrase. ReasonText puts the step's phrase and a full-width colon before the
 * cause's phrase, and adds the platform error number after the four reasons that name only a step.
 */
#include "reason_text.h"

#include <string>

namespace tavrel {
namespace {

// Every enumerator has its own case. The return after the switch covers a value outside the
// enumerators, such as an integer cast to Reason. kNone gives empty text.
std::u8string_view Phrase(Reason reason) {
  switch (reason) {
    case Reason::kNone:
      return u8"";
    case Reason::kNotFound:
      return u8"文件不存在";
    case Reason::kAccessDenied:
      return u8"没有权限";
    case Reason::kReadOnly:
      return u8"只读文件";
    case Reason::kReadOnlyVolume:
      return u8"只读文件系统";
    case Reason::kDiskFull:
      return u8"磁盘空间不足";
    case Reason::kNameTooLong:
      return u8"路径过长";
    case Reason::kNotRegularFile:
      return u8"不是普通文件，已跳过";
    case Reason::kLink:
      return u8"符号链接，未跟随";
    case Reason::kInUse:
      return u8"文件被占用";
    case Reason::kBeingWritten:
      return u8"文件正被其他程序写入";
    case Reason::kUnsupported:
      return u8"文件系统不支持此操作";
    case Reason::kTooManyOpen:
      return u8"打开的文件太多";
    case Reason::kIoError:
      return u8"磁盘读写错误";
    case Reason::kDisconnected:
      return u8"与网络文件系统的连接中断";
    case Reason::kTooLarge:
      return u8"文件过大";
    case Reason::kNoMemory:
      return u8"内存不足";
    case Reason::kChanged:
      return u8"文件在处理中被修改";
    case Reason::kCannotList:
      return u8"无法读取文件夹";
    case Reason::kReadFailed:
      return u8"读取文件失败";
    case Reason::kWriteFailed:
      return u8"写入新文件失败";
    case Reason::kReplaceFailed:
      return u8"替换原文件失败";
    case Reason::kFolderNotSynced:
      return u8"已去除，但文件夹未能写入磁盘";
    case Reason::kFileLocked:
      return u8"文件带有不可修改或仅追加标志";
    case Reason::kFolderLocked:
      return u8"文件夹带有不可修改或仅追加标志";
    case Reason::kOwnerNotKept:
      return u8"无法保留文件的所有者";
    case Reason::kGroupNotKept:
      return u8"无法保留文件的所属组";
    case Reason::kAttributesNotKept:
      return u8"无法保留扩展属性或访问控制列表";
    case Reason::kLeftover:
      return u8"Tavrel 未完成的新文件，确认没有其他 Tavrel 正在运行后可删除";
    case Reason::kVersionStore:
      return u8"版本库数据，已跳过";
    case Reason::kLinksKept:
      return u8"已去除；其他硬链接仍为原内容";
    case Reason::kOldKept:
      return u8"已去除；原文件未能删除";
    case Reason::kCancelled:
      return u8"已取消";
    case Reason::kSystemError:
      return u8"系统错误";
  }
  return u8"系统错误";
}

// These four name what was being done, not why it failed, so ReasonText gives their error number
// as well.
bool IsGeneric(Reason reason) {
  return reason == Reason::kReadFailed || reason == Reason::kWriteFailed ||
         reason == Reason::kReplaceFailed || reason == Reason::kSystemError;
}

}  // namespace

NativeString ReasonText(const Status& status) {
  std::u8string text;
  // A step equal to the reason is left out so one phrase is not written twice. With step
  // kReplaceFailed and reason kAccessDenied the text is the replace phrase, "：", then the access
  // phrase.
  if (status.step != Reason::kNone && status.step != status.reason) {
    text += Phrase(status.step);
    text += u8"：";
  }
  text += Phrase(status.reason);
  // A generic phrase alone would hide the cause: add the system's error number.
  if (IsGeneric(status.reason) && status.code != 0) {
    // std::to_string yields char, which does not convert to char8_t, so the ASCII digits are
    // appended one by one. Code 5 gives "，错误码 5"; code 0 adds nothing.
    const std::string number = std::to_string(status.code);
    text += u8"，错误码 ";
    text.append(number.begin(), number.end());
  }
  return Native(text);
}

}  // namespace tavrel
