/*
 * Holds constant tables and one lookup. A caller passes an id to method, which searches kMethods
 * and returns the matching row; that row points to the parameter array whose name ends in the same
 * id. The arrays therefore stand before the table, and a method without parameters has a null
 * pointer and no array. Array lengths are repeated by hand as counts in the rows, and nothing here
 * compares the two, so an array and its row have to be changed together.
 */
#pragma once

// What each method of the XML external takes and gives, described once by
// its id: its name text, result type and parameters (name text, type and
// flags). The method rows of every class take their table rows from here,
// so a method shared by several classes is described once.

#include "desktop/params.h"

namespace quenrow::vocabulary {

// clang-format off
inline constexpr ECOmethodParam kParameters3500[] = {{9047, 28, 0x0, 0}, {9048, 26, 0x0, 0}, {9049, 26, 0x0, 0}};
// Name text 9000 is used here with type 21 and a flag, and in the next array with type 28 and
// none. A name text therefore does not settle the type or the flags; each entry states its own.
inline constexpr ECOmethodParam kParameters3501[] = {{9000, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3502[] = {{9000, 28, 0x0, 0}};
// The order of the entries is the order of the parameters, so inserting one shifts the number of
// those after it.
inline constexpr ECOmethodParam kParameters3503[] = {{9000, 28, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3504[] = {{9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// Equal to the array for 3701 but kept apart, so that either method can change its parameters
// without affecting the other.
inline constexpr ECOmethodParam kParameters3700[] = {{9000, 28, 0x0, 0}, {9046, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3701[] = {{9000, 28, 0x0, 0}, {9046, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
// The arrays for 3703, 3704 and 3706 hold the same two entries; 3707 puts 9005 in front of them.
inline constexpr ECOmethodParam kParameters3702[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3703[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3704[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3705[] = {{9005, 21, 0x0, 0}, {9004, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters3706[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3707[] = {{9005, 21, 0x0, 0}, {9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
// Two entries of type 38 come before the flagged 9001. The next array has the same shape with
// other name texts.
inline constexpr ECOmethodParam kParameters3900[] = {{9034, 38, 0x0, 0}, {9035, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3901[] = {{9036, 38, 0x0, 0}, {9037, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3902[] = {{9038, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3903[] = {{9038, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
// The ids from 3904 to 3910 have no arrays because those methods take no parameters; their rows in
// kMethods carry a count of 0 and a null pointer.
inline constexpr ECOmethodParam kParameters3911[] = {{9031, 22, 0x0, 0}};
inline constexpr ECOmethodParam kParameters3912[] = {{9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters3913[] = {{9032, 21, 0x0, 0}, {9033, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4100[] = {{9002, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4101[] = {{9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4102[] = {{9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// 4102, 4103 and 4104 take the same parameters, and 4105 adds 9003 in front of them.
inline constexpr ECOmethodParam kParameters4103[] = {{9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4104[] = {{9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4105[] = {{9003, 21, 0x0, 0}, {9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4106[] = {{9004, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4107[] = {{9004, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// The next array belongs to 4109. There is no row for 4108 in kMethods either, so asking method
// for that id ends in its throw.
inline constexpr ECOmethodParam kParameters4109[] = {{9005, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// In the three arrays after this one the entry 9006, flagged 0x200000, stands second with
// unflagged entries behind it. The flagged entry is thus not always the last one.
inline constexpr ECOmethodParam kParameters4110[] = {{9000, 28, 0x0, 0}, {9006, 21, 0x200000, 0}, {9007, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4111[] = {{9005, 21, 0x0, 0}, {9006, 21, 0x200000, 0}, {9008, 22, 0x0, 0}, {9009, 26, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4112[] = {{9010, 28, 0x200000, 0}, {9006, 21, 0x200000, 0}, {9008, 22, 0x0, 0}, {9009, 26, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4115[] = {{9002, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// Apart from the leading 9011, these are the entries of 4102. 4119 and 4120 repeat this array.
inline constexpr ECOmethodParam kParameters4117[] = {{9011, 26, 0x0, 0}, {9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// The longest list: three entries followed by the eight name texts 9012 to 9019, which makes the
// 11 given in the row for 4118. Adding or removing one means changing that number as well.
inline constexpr ECOmethodParam kParameters4118[] = {{9011, 26, 0x0, 0}, {9002, 21, 0x0, 0}, {9006, 21, 0x200000, 0}, {9012, 21, 0x0, 0}, {9013, 21, 0x0, 0}, {9014, 21, 0x0, 0}, {9015, 21, 0x0, 0}, {9016, 21, 0x0, 0}, {9017, 21, 0x0, 0}, {9018, 21, 0x0, 0}, {9019, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4119[] = {{9011, 26, 0x0, 0}, {9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4120[] = {{9011, 26, 0x0, 0}, {9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4121[] = {{9011, 26, 0x0, 0}, {9003, 21, 0x0, 0}, {9000, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4122[] = {{9011, 26, 0x0, 0}};
// Entry 9020 has no flag here, but carries 0x200000 in the arrays for 4124 and 4125.
inline constexpr ECOmethodParam kParameters4123[] = {{9020, 29, 0x0, 0}, {9006, 21, 0x200000, 0}, {9021, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4124[] = {{9020, 29, 0x200000, 0}, {9006, 21, 0x200000, 0}, {9022, 22, 0x0, 0}};
// Entry 9022 is the fifth parameter here and the third one of 4124, so the same name text can
// stand at different positions.
inline constexpr ECOmethodParam kParameters4125[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}, {9023, 22, 0x0, 0}, {9024, 22, 0x0, 0}, {9022, 22, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4128[] = {{9025, 38, 0x0, 0}, {9026, 22, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4129[] = {{9027, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4130[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// Differs from 4130 only in its second entry, 9030 in place of 9029. 4132 repeats it.
inline constexpr ECOmethodParam kParameters4131[] = {{9028, 21, 0x0, 0}, {9030, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4132[] = {{9028, 21, 0x0, 0}, {9030, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4500[] = {{9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4501[] = {{9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4900[] = {{9004, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// 4900 and 4902 take the same entries without 9039, so their rows count 2 while the row for 4901
// counts 3.
inline constexpr ECOmethodParam kParameters4901[] = {{9004, 21, 0x0, 0}, {9039, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4902[] = {{9004, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4903[] = {{9004, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4904[] = {{9040, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4905[] = {{9040, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4906[] = {{9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4907[] = {{9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4908[] = {{9002, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// Both of the first two entries are flagged. Entry 9041 is flagged here and for 4911, but not for
// 4910 and 4912.
inline constexpr ECOmethodParam kParameters4909[] = {{9041, 21, 0x200000, 0}, {9006, 21, 0x200000, 0}, {9042, 22, 0x0, 0}};
inline constexpr ECOmethodParam kParameters4910[] = {{9041, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4911[] = {{9041, 21, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4912[] = {{9041, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4913[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
// Four entries, one more than its neighbours 4913 and 4915, which also have 9029 where this one
// has 9030.
inline constexpr ECOmethodParam kParameters4914[] = {{9028, 21, 0x0, 0}, {9030, 21, 0x0, 0}, {9039, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4915[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4916[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4917[] = {{9040, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4918[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4919[] = {{9004, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters4920[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters5700[] = {{9043, 26, 0x0, 0}, {9001, 21, 0x200000, 0}};
// A single entry, the same as for 6703, without the 9001 that many of the other arrays end with.
inline constexpr ECOmethodParam kParameters6500[] = {{9044, 26, 0x0, 0}};
inline constexpr ECOmethodParam kParameters6700[] = {{9004, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters6701[] = {{9038, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters6702[] = {{9004, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters6703[] = {{9044, 26, 0x0, 0}};
// The same first two entries as 4913, but without 9001 after them. 6706 repeats this pair.
inline constexpr ECOmethodParam kParameters6704[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}};
inline constexpr ECOmethodParam kParameters6705[] = {{9038, 38, 0x0, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters6706[] = {{9028, 21, 0x0, 0}, {9029, 21, 0x0, 0}};
// The first entry is flagged here and unflagged for 6804; otherwise the two arrays are equal.
inline constexpr ECOmethodParam kParameters6800[] = {{9045, 36, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters6801[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters6802[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters6803[] = {{9001, 21, 0x200000, 0}};
inline constexpr ECOmethodParam kParameters6804[] = {{9045, 36, 0x0, 0}, {9001, 21, 0x200000, 0}};
// The array before this one is for 6804, because 6805 takes no parameters and has only a row.
inline constexpr ECOmethodParam kParameters6806[] = {{9020, 29, 0x200000, 0}, {9001, 21, 0x200000, 0}};

// A row gives the id, the name text, the result type, the parameter count and the parameter array.
// The id and the name text are the same number in each row, and the last two fields are 0
// throughout. The rows are sorted by id for the reader; the lookup does not depend on it. A new
// method needs its array above, if it has parameters, and a row here with the matching count.
inline constexpr ECOmethodEvent kMethods[] = {
    {3500, 3500, 21, 3, kParameters3500, 0, 0},
    {3501, 3501, 22, 1, kParameters3501, 0, 0},
    {3502, 3502, 22, 1, kParameters3502, 0, 0},
    {3503, 3503, 21, 2, kParameters3503, 0, 0},
    {3504, 3504, 28, 2, kParameters3504, 0, 0},
    {3700, 3700, 22, 3, kParameters3700, 0, 0},
    {3701, 3701, 22, 3, kParameters3701, 0, 0},
    {3702, 3702, 22, 2, kParameters3702, 0, 0},
    {3703, 3703, 22, 2, kParameters3703, 0, 0},
    {3704, 3704, 22, 2, kParameters3704, 0, 0},
    {3705, 3705, 26, 2, kParameters3705, 0, 0},
    {3706, 3706, 22, 2, kParameters3706, 0, 0},
    {3707, 3707, 22, 3, kParameters3707, 0, 0},
    {3900, 3900, 22, 3, kParameters3900, 0, 0},
    {3901, 3901, 22, 3, kParameters3901, 0, 0},
    {3902, 3902, 22, 2, kParameters3902, 0, 0},
    {3903, 3903, 22, 2, kParameters3903, 0, 0},
    {3904, 3904, 22, 0, nullptr, 0, 0},
    {3905, 3905, 38, 0, nullptr, 0, 0},
    {3906, 3906, 38, 0, nullptr, 0, 0},
    {3907, 3907, 38, 0, nullptr, 0, 0},
    {3908, 3908, 38, 0, nullptr, 0, 0},
    {3909, 3909, 38, 0, nullptr, 0, 0},
    {3910, 3910, 38, 0, nullptr, 0, 0},
    {3911, 3911, 38, 1, kParameters3911, 0, 0},
    {3912, 3912, 38, 1, kParameters3912, 0, 0},
    {3913, 3913, 22, 2, kParameters3913, 0, 0},
    {3914, 3914, 22, 0, nullptr, 0, 0},
    {4100, 4100, 38, 2, kParameters4100, 0, 0},
    {4101, 4101, 38, 1, kParameters4101, 0, 0},
    {4102, 4102, 38, 2, kParameters4102, 0, 0},
    {4103, 4103, 38, 2, kParameters4103, 0, 0},
    {4104, 4104, 38, 2, kParameters4104, 0, 0},
    {4105, 4105, 38, 3, kParameters4105, 0, 0},
    {4106, 4106, 38, 2, kParameters4106, 0, 0},
    {4107, 4107, 38, 2, kParameters4107, 0, 0},
    {4109, 4109, 22, 2, kParameters4109, 0, 0},
    {4110, 4110, 22, 3, kParameters4110, 0, 0},
    {4111, 4111, 22, 4, kParameters4111, 0, 0},
    {4112, 4112, 22, 4, kParameters4112, 0, 0},
    {4113, 4113, 38, 0, nullptr, 0, 0},
    {4114, 4114, 38, 0, nullptr, 0, 0},
    {4115, 4115, 38, 2, kParameters4115, 0, 0},
    {4116, 4116, 22, 0, nullptr, 0, 0},
    {4117, 4117, 26, 3, kParameters4117, 0, 0},
    {4118, 4118, 26, 11, kParameters4118, 0, 0},
    {4119, 4119, 26, 3, kParameters4119, 0, 0},
    {4120, 4120, 26, 3, kParameters4120, 0, 0},
    {4121, 4121, 26, 4, kParameters4121, 0, 0},
    {4122, 4122, 38, 1, kParameters4122, 0, 0},
    {4123, 4123, 22, 3, kParameters4123, 0, 0},
    {4124, 4124, 22, 3, kParameters4124, 0, 0},
    {4125, 4125, 22, 5, kParameters4125, 0, 0},
    {4126, 4126, 29, 0, nullptr, 0, 0},
    {4127, 4127, 26, 0, nullptr, 0, 0},
    {4128, 4128, 38, 3, kParameters4128, 0, 0},
    {4129, 4129, 38, 2, kParameters4129, 0, 0},
    {4130, 4130, 38, 3, kParameters4130, 0, 0},
    {4131, 4131, 38, 3, kParameters4131, 0, 0},
    {4132, 4132, 38, 3, kParameters4132, 0, 0},
    {4500, 4500, 38, 1, kParameters4500, 0, 0},
    {4501, 4501, 38, 1, kParameters4501, 0, 0},
    {4900, 4900, 21, 2, kParameters4900, 0, 0},
    {4901, 4901, 22, 3, kParameters4901, 0, 0},
    {4902, 4902, 22, 2, kParameters4902, 0, 0},
    {4903, 4903, 38, 2, kParameters4903, 0, 0},
    {4904, 4904, 38, 2, kParameters4904, 0, 0},
    {4905, 4905, 22, 2, kParameters4905, 0, 0},
    {4906, 4906, 22, 1, kParameters4906, 0, 0},
    {4907, 4907, 38, 1, kParameters4907, 0, 0},
    {4908, 4908, 38, 2, kParameters4908, 0, 0},
    {4909, 4909, 22, 3, kParameters4909, 0, 0},
    {4910, 4910, 22, 2, kParameters4910, 0, 0},
    {4911, 4911, 22, 2, kParameters4911, 0, 0},
    {4912, 4912, 22, 2, kParameters4912, 0, 0},
    {4913, 4913, 21, 3, kParameters4913, 0, 0},
    {4914, 4914, 22, 4, kParameters4914, 0, 0},
    {4915, 4915, 22, 3, kParameters4915, 0, 0},
    {4916, 4916, 38, 3, kParameters4916, 0, 0},
    {4917, 4917, 38, 2, kParameters4917, 0, 0},
    {4918, 4918, 38, 3, kParameters4918, 0, 0},
    {4919, 4919, 22, 2, kParameters4919, 0, 0},
    {4920, 4920, 22, 3, kParameters4920, 0, 0},
    {5700, 5700, 38, 2, kParameters5700, 0, 0},
    {6500, 6500, 38, 1, kParameters6500, 0, 0},
    {6700, 6700, 38, 1, kParameters6700, 0, 0},
    {6701, 6701, 38, 2, kParameters6701, 0, 0},
    {6702, 6702, 38, 1, kParameters6702, 0, 0},
    {6703, 6703, 38, 1, kParameters6703, 0, 0},
    {6704, 6704, 38, 2, kParameters6704, 0, 0},
    {6705, 6705, 38, 2, kParameters6705, 0, 0},
    {6706, 6706, 38, 2, kParameters6706, 0, 0},
    {6800, 6800, 22, 2, kParameters6800, 0, 0},
    {6801, 6801, 22, 2, kParameters6801, 0, 0},
    {6802, 6802, 22, 2, kParameters6802, 0, 0},
    {6803, 6803, 36, 1, kParameters6803, 0, 0},
    {6804, 6804, 22, 2, kParameters6804, 0, 0},
    {6805, 6805, 21, 0, nullptr, 0, 0},
    {6806, 6806, 22, 2, kParameters6806, 0, 0},
};
// clang-format on

// The description of method `id`; an id without one is a compile error
// where the rows are constant.
constexpr ECOmethodEvent method(qlong id)
{
    // A linear search that returns a copy of the first match, so a second row with the same id
    // would never be found. The pointer in the copy stays valid, since the arrays live as long as
    // the program. method(4118), for example, gives a count of 11 and kParameters4118, while
    // method(4126) gives 0 and a null pointer.
    for (const ECOmethodEvent& described : kMethods) {
        if (described.id == id)
            return described;
    }
    // Reached only when no row matched. In a call evaluated at run time it throws a const char
    // pointer, which a handler for std::exception does not catch.
    throw "a method without a description"; // a compile error in a constant expression
}

} // namespace quenrow::vocabulary
