# Entry of a .COM program: DOS jumps to offset 100h with CS = DS = ES = SS
# (the PSP's segment). DOS loads a .COM into any free block that holds its
# file, and DOSBox sets SP to FFFEh whatever the block's size: nothing past
# the block may be touched, so the stack starts at its top and start-up
# ends the program when the block cannot hold .bss, the stack and the
# heap's reserve.
	.code16
	.set	PSP_BLOCK_END, 2	# the segment just past our block
	.set	SEGMENT_PARAGRAPHS, 0x1000
	# Below the stack's top, never heap: the deepest walk's stack. Each of
	# a walk's levels adds at least two bytes to a path of at most 127,
	# so at most 64 levels of under 88 bytes, below the command line's
	# and the scan's frames and above the deepest file's test, with room
	# left for DOS and the interrupts.
	.set	STACK_RESERVE, 7168
	# And the heap, beside what the environment's copy takes: one file's
	# test (a MarkTest and its block's header).
	.set	HEAP_RESERVE, 272
	.section .start, "ax"
	.globl _start
_start:
	# The first byte is CLD, never 0E9h: this program must not look like a
	# file that the tool lists.
	cld
	movw	%cs, %ax
	movw	%ax, %ds
	movw	%ax, %es
	movw	PSP_BLOCK_END, %dx
	subw	%ax, %dx
	# The new top in one move: an interrupt may push onto the stack at any
	# moment, so SP never points past the block.
	movw	$0xFFFE, %bx
	cmpw	$SEGMENT_PARAGRAPHS, %dx
	jae	1f
	movw	%dx, %bx
	shlw	$4, %bx
1:	movw	%bx, %sp
	# g++ -m16 code addresses the stack through ESP, the C++ code that
	# reports too little memory too.
	movzwl	%sp, %esp
	cmpw	$__bss_end + STACK_RESERVE + HEAP_RESERVE, %sp
	jb	end_for_want_of_memory
	movw	$__bss_start, %di
	movw	$__bss_end, %cx
	subw	%di, %cx
	xorb	%al, %al
	rep stosb
	leal	-STACK_RESERVE(%esp), %eax
	movl	%eax, heap_limit
	# 32-bit call: the C++ code returns with a 32-bit RET.
	calll	dos_start

	# No executable stack is asked of the linker.
	.section .note.GNU-stack, "", @progbits
