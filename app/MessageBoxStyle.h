// Buttons, icons and answers of the program's message boxes, independent of the platform.
#pragma once

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageIcon { None, Error, Exclamation, Question, Information };
enum class MessageAnswer { Ok, Cancel, Yes, No };
