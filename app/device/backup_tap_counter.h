// The hidden way to the backup page: on the duplication page, five taps
// alternating between the title and the field "ПИН основного КЕЛВО",
// beginning and ending with the title. Any other tap starts over.
#pragma once

namespace kelvo::app {

class BackupTapCounter {
 public:
  // A tap on the title; true when it completes the sequence (which then
  // starts over).
  bool tapTitle() {
    if (titleTaps_ == fieldTaps_) {
      ++titleTaps_;
      if (titleTaps_ == kTitleTaps) {
        titleTaps_ = 0;
        fieldTaps_ = 0;
        return true;
      }
    } else {
      titleTaps_ = 1;
      fieldTaps_ = 0;
    }
    return false;
  }

  // A tap on the field "ПИН основного КЕЛВО".
  void tapField() {
    if (titleTaps_ == fieldTaps_ + 1) {
      ++fieldTaps_;
    } else {
      reset();
    }
  }

  // A tap anywhere else on the form.
  void reset() {
    titleTaps_ = 0;
    fieldTaps_ = 0;
  }

 private:
  static constexpr int kTitleTaps = 3;
  int titleTaps_ = 0;
  int fieldTaps_ = 0;
};

}  // namespace kelvo::app
