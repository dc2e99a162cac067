; A DOS .COM of the tests: writes its command tail, as DOS put it into the
; program segment prefix, into TAIL.TXT in the current directory.
;
; nasm -f bin tail.asm -o TAIL.COM

bits 16
org 100h

  mov ah, 3Ch                   ; make the file
  xor cx, cx
  mov dx, file_name
  int 21h
  jc fail
  mov bx, ax
  mov ah, 40h                   ; the tail: its length at 80h, its text after
  xor ch, ch
  mov cl, [80h]
  mov dx, 81h
  int 21h
  jc fail
  mov ah, 3Eh
  int 21h
  mov ax, 4C00h
  int 21h

fail:
  mov ax, 4C01h
  int 21h

file_name db 'TAIL.TXT', 0
