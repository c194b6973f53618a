<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>kelvo_cipher</name>
    <message>
        <source>Использование: kelvo_cipher [--encrypt | --decrypt] [ФАЙЛ|ПАПКА...]

Открывает окно Kelvo Cipher. Данные файлы после входа (ПИН носителя) попадают
в режим файлов: файл .crypt расшифровывается, любой другой зашифровывается.
Если окно уже открыто, файлы передаются ему, и оно выходит на передний план.

Параметры:
  --encrypt    зашифровать все данные файлы
  --decrypt    расшифровать все данные файлы
  --help       эта справка
  --version    версия программы
  --           дальше только файлы, даже если имя начинается с «-»

Коды выхода: 0 успех, 1 открытое окно не отвечает, 2 неверный вызов.
</source>
        <translation>Usage: kelvo_cipher [--encrypt | --decrypt] [FILE|FOLDER...]

Opens the Kelvo Cipher window. After sign-in (the token&apos;s PIN) the files given
are in the file mode: a .crypt file is decrypted, any other file encrypted.
When the window is open already, it takes the files and comes to the front.

Options:
  --encrypt    encrypt all the files given
  --decrypt    decrypt all the files given
  --help       this help
  --version    the program&apos;s version
  --           only files from here on, even when a name starts with &quot;-&quot;

Exit codes: 0 success, 1 the open window does not answer, 2 wrong call.
</translation>
    </message>
    <message>
        <source>kelvo_cipher: --encrypt и --decrypt вместе не задаются</source>
        <translation>kelvo_cipher: --encrypt and --decrypt cannot be given together</translation>
    </message>
    <message>
        <source>kelvo_cipher: неизвестный параметр %1</source>
        <translation>kelvo_cipher: unknown option %1</translation>
    </message>
    <message>
        <source>kelvo_cipher: для --encrypt и --decrypt нужны файлы</source>
        <translation>kelvo_cipher: --encrypt and --decrypt need files</translation>
    </message>
    <message>
        <source>kelvo_cipher: окно Kelvo Cipher уже открыто, но не отвечает; повторите позже</source>
        <translation>kelvo_cipher: the Kelvo Cipher window is open but does not answer; try again later</translation>
    </message>
</context>
</TS>
