# Entry of a .COM program: DOS jumps to offset 100h with CS = DS = ES = SS
# (the PSP's segment) and SP at the top of the memory it gave us.
	.code16
	.section .start, "ax"
	.globl _start
_start:
	# The first byte is CLD, never 0E9h: this program must not look like a
	# file that the tool lists.
	cld
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	# g++ -m16 code addresses the stack through ESP.
	movzwl	%sp, %esp
	movw	$__bss_start, %di
	movw	$__bss_end, %cx
	subw	%di, %cx
	xorb	%al, %al
	rep stosb
	movl	%esp, initial_stack_pointer
	# 32-bit call: the C++ code returns with a 32-bit RET.
	calll	dos_start
	# No executable stack is asked of the linker.
	.section .note.GNU-stack, "", @progbits
