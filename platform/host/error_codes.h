// The DOS error codes the package reports: as the IoResult of an operation
// in result mode and as the code of a run-time error. The file services give
// DOS's own codes; the printer and the disk the critical errors, as 150 plus
// the error's number.
#pragma once

namespace kx {

namespace dos_error {
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kSharingViolation = 32;  // another program has the file in use
inline constexpr int kReadPastEnd = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kWriteProtected = 150;    // 150 + 0
inline constexpr int kDeviceWriteFault = 160;  // 150 + 10
inline constexpr int kDriveNotReady = 152;     // 150 + 2
inline constexpr int kHardwareFailure = 162;   // 150 + 12
}  // namespace dos_error

}  // namespace kx
