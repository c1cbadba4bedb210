// Device pixels as the canvas's pixel contract places them, and rows and columns of an image read
// as letters, for tests that check frames line by line.
#pragma once

#include <QImage>
#include <QRect>
#include <string>
#include <utility>
#include <vector>

// The device pixel edge of logical coordinate V at Ratio.
int Edge(int V, double Ratio);
// How many device pixels wide a line of the 1-pixel pen is at Ratio.
int Band(double Ratio);
// The device pixels under the logical rectangle Logical.
QRect DeviceRect(const QRect& Logical, double Ratio);
// Device pixels enough to cover Logical pixels at Ratio: a surface's side.
int DeviceSide(int Logical, double Ratio);

// Colours and the letters they read as.
using Letters = std::vector<std::pair<QRgb, char>>;

// Row Fixed of Image (Horizontal) or its column Fixed, a letter a pixel: the letter of its colour
// in Names, '?' for a colour not named there.
std::string Line(const QImage& Image, int Fixed, bool Horizontal, const Letters& Names);

// Sets the letters From..To-1 of Line to Letter.
void Paint(std::string& Line, int From, int To, char Letter);
