// The pool of threads that decodes a deck's pictures in parallel, within a bound on memory.
#pragma once

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "deck/deck_decode.h"

// Called on the calling thread before waiting for the card of the Number-th picture (from 1).
using DecodeProgress = std::function<void(int Number, int Count, const std::string& FileName)>;

// Decodes the cards of all Headers, one picture per processor core at a time and within
// MaxPhotoDecodeBytes together, and returns them in the order of Headers. When a picture fails,
// stops the others and throws the error of the first failing picture in that order.
std::vector<QImage> DecodeCards(const std::vector<PictureHeader>& Headers, int Size,
                                const DecodeProgress& Progress);
