// The variable commands: declarations (51 int, 26 double, 90 text), assignment (54), the input
// switches (50) and the label test (53).
//
// Declarations evaluate their first argument in declaration mode (the variable with its
// dimensions written as subscripts) and their second, when given, as the initial value (without
// it: 0, 0.0 or the empty text), then allocate the variable through script/Var.h. An assignment
// to an element named through system value 50 or 52 stores as that system value does.
// Assignment reads its two descriptors itself: the first names the target (an element, a whole
// variable marked as target, or a system value) and carries the operator 0..8 (= += -= *= /= %=
// &= |= ^=); an instruction without exactly two arguments or with an operator above 8 is refused
// with kErrArgVarMismatch.
#pragma once

#include <cstdint>

int32_t CmdVarDeclareInt();    // 51
int32_t CmdVarDeclareFloat();  // 26
int32_t VarDeclareCommand();   // 90
int32_t CmdAssign();           // 54
int32_t CmdInputSet();         // 50
int32_t CmdLabelExists();      // 53

// Binds the handlers above (start-up, before the command table loads).
void CmdVarCommandsBind();
