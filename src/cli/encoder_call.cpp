/*
 * Runs one encoding callback with a progress counter shared between codec and console, and rewords
 * a Failure from the call's details.
 */
#include "cli/encoder_call.h"

#include <memory>

#include "app/messages.h"

namespace zorvik::cli {

ByteArray RunEncoder(Console& console, clsLS11& codec, const EncoderCall& call,
                     const std::function<ByteArray(clsLS11&)>& encode) {
  const auto progress = std::make_shared<Progress>();
  if (call.stepEnds.empty())
    console.Phase(call.label, 0, call.bytes, progress);
  else
    console.Phase(call.label, call.stepEnds, progress);
  codec.SetProgress(progress.get());
  ByteArray archive;
  try {
    archive = encode(codec);
  } catch (const Failure& failure) {
    // The codec belongs to the caller and outlives this Progress, so its raw pointer is withdrawn
    // before the error leaves.
    codec.SetProgress(nullptr);
    throw EncodeError(call.file, failure, call.memberBytes, call.level, call.base, call.instead);
  }
  codec.SetProgress(nullptr);
  console.ClearProgress();
  return archive;
}

}  // namespace zorvik::cli
