<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>Kelvo</name>
    <message>
        <source>Параметру %1 нужно значение.</source>
        <translation>Option %1 needs a value.</translation>
    </message>
    <message>
        <source>Неизвестный параметр %1.</source>
        <translation>Unknown option %1.</translation>
    </message>
    <message>
        <source>Параметр %1 здесь не применяется.</source>
        <translation>Option %1 does not apply here.</translation>
    </message>
    <message>
        <source>Использование: %1</source>
        <translation>Usage: %1</translation>
    </message>
    <message>
        <source>--secrets-fd: ожидается номер дескриптора, а не «%1».</source>
        <translation>--secrets-fd: a descriptor number is expected, not &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>--secrets-fd %1: этот дескриптор занят командой.</source>
        <translation>--secrets-fd %1: the command uses this descriptor.</translation>
    </message>
    <message>
        <source>--secrets-fd %1: дескриптор не открыт.</source>
        <translation>--secrets-fd %1: the descriptor is not open.</translation>
    </message>
    <message>
        <source>--mode: self, p2p или group, а не «%1».</source>
        <translation>--mode: self, p2p or group, not &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Режиму group нужна группа: --group ИМЯ.</source>
        <translation>Group mode needs a group: --group NAME.</translation>
    </message>
    <message>
        <source>--group применяется только с --mode group.</source>
        <translation>--group applies only with --mode group.</translation>
    </message>
    <message>
        <source>kelvo dubl export ВЫХОД | import ВХОД [--yes] | copy [--yes]</source>
        <translation>kelvo dubl export OUTPUT | import INPUT [--yes] | copy [--yes]</translation>
    </message>
    <message>
        <source>Внимание! Вся предыдущая информация с КЕЛВО, на который записывается дубликат, будет удалена!</source>
        <translation>Warning! Everything on the KELVO the duplicate is written to will be deleted!</translation>
    </message>
    <message>
        <source>Файл не содержит данных дубликата. Носитель не изменён.</source>
        <translation>The file holds no duplicate data. The token is unchanged.</translation>
    </message>
    <message>
        <source>Введённые данные имеют неверный формат: файл не содержит полных данных дубликата (kelvo dubl export). Носитель не изменён.</source>
        <translation>The data entered have the wrong format: the file does not hold whole duplicate data (kelvo dubl export). The token is unchanged.</translation>
    </message>
    <message>
        <source>Продолжить?</source>
        <translation>Continue?</translation>
    </message>
    <message>
        <source>Действие отменено (без терминала подтвердите параметром --yes).</source>
        <translation>Cancelled (without a terminal, confirm with --yes).</translation>
    </message>
    <message>
        <source>Носитель очищен, но дубликат на него не записан: повторите импорт из того же файла.</source>
        <translation>The token was wiped, but the duplicate was not written to it: repeat the import from the same file.</translation>
    </message>
    <message>
        <source>Дубликат записан.</source>
        <translation>Duplicate written.</translation>
    </message>
    <message>
        <source>Второй носитель Келво не найден: подключите носитель для дубликата.</source>
        <translation>No second Kelvo token found: attach the token for the duplicate.</translation>
    </message>
    <message>
        <source>Основной носитель: %1</source>
        <translation>Source token: %1</translation>
    </message>
    <message>
        <source>PUK основного КЕЛВО</source>
        <translation>PUK of the source KELVO</translation>
    </message>
    <message>
        <source>PUK дубля КЕЛВО</source>
        <translation>PUK of the duplicate KELVO</translation>
    </message>
    <message>
        <source>Дублирование КЕЛВО успешно завершено.</source>
        <translation>KELVO duplicated successfully.</translation>
    </message>
    <message>
        <source>kelvo encrypt-file ВХОД ВЫХОД [--fast] [--mode self|p2p|group] [--group ИМЯ]</source>
        <translation>kelvo encrypt-file INPUT OUTPUT [--fast] [--mode self|p2p|group] [--group NAME]</translation>
    </message>
    <message>
        <source>kelvo decrypt-file ВХОД ВЫХОД [--mode self|p2p|group] [--group ИМЯ]</source>
        <translation>kelvo decrypt-file INPUT OUTPUT [--mode self|p2p|group] [--group NAME]</translation>
    </message>
    <message>
        <source>Ошибка при чтении файла: %1 пуст, обрабатывать нечего.</source>
        <translation>Error reading the file: %1 is empty, nothing to process.</translation>
    </message>
    <message>
        <source>Ошибка при чтении файла: %1.</source>
        <translation>Error reading the file: %1.</translation>
    </message>
    <message>
        <source>Зашифровано</source>
        <translation>Encrypted</translation>
    </message>
    <message>
        <source>Расшифровано</source>
        <translation>Decrypted</translation>
    </message>
    <message>
        <source>Ошибка при расшифровании файла: файл слишком короткий.</source>
        <translation>Error decrypting the file: the file is too short.</translation>
    </message>
    <message>
        <source>kelvo groups list | create ИМЯ | rename ИМЯ НОВОЕ_ИМЯ | rekey ИМЯ | delete ИМЯ |
                    request | invite ИМЯ &lt; запрос | accept ИМЯ &lt; приглашение</source>
        <translation>kelvo groups list | create NAME | rename NAME NEW_NAME | rekey NAME | delete NAME |
                    request | invite NAME &lt; request | accept NAME &lt; invitation</translation>
    </message>
    <message>
        <source>администратор</source>
        <translation>administrator</translation>
    </message>
    <message>
        <source>участник</source>
        <translation>member</translation>
    </message>
    <message>
        <source>Не удалось записать результат.</source>
        <translation>Could not write the result.</translation>
    </message>
    <message>
        <source>Пустой ввод: ожидался текст запроса или приглашения.</source>
        <translation>Empty input: the text of a request or an invitation was expected.</translation>
    </message>
    <message>
        <source>Группа переименована.</source>
        <translation>Group renamed.</translation>
    </message>
    <message>
        <source>Группа удалена.</source>
        <translation>Group deleted.</translation>
    </message>
    <message>
        <source>Парольная фраза группы</source>
        <translation>Group pass phrase</translation>
    </message>
    <message>
        <source>Группа создана.</source>
        <translation>Group created.</translation>
    </message>
    <message>
        <source>Ключ группы обновлён.</source>
        <translation>Group key renewed.</translation>
    </message>
    <message>
        <source>Приглашение принято.</source>
        <translation>Invitation accepted.</translation>
    </message>
    <message>
        <source>Серийный номер: %1</source>
        <translation>Serial number: %1</translation>
    </message>
    <message>
        <source>Версия: %1</source>
        <translation>Version: %1</translation>
    </message>
    <message>
        <source>PUK: %1</source>
        <translation>PUK: %1</translation>
    </message>
    <message>
        <source>заводской (смените его)</source>
        <translation>factory default (change it)</translation>
    </message>
    <message>
        <source>изменён</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>считыватели PC/SC и есть ли в них носитель Келво</source>
        <translation>PC/SC readers and whether they hold a Kelvo token</translation>
    </message>
    <message>
        <source>серийный номер, версия и состояние PUK носителя</source>
        <translation>the token&apos;s serial number, version and PUK state</translation>
    </message>
    <message>
        <source>encrypt [РЕЖИМ]</source>
        <translation>encrypt [MODE]</translation>
    </message>
    <message>
        <source>зашифровать текст со стандартного ввода (вывод: шестн. текст)</source>
        <translation>encrypt text from standard input (output: hex text)</translation>
    </message>
    <message>
        <source>decrypt [РЕЖИМ]</source>
        <translation>decrypt [MODE]</translation>
    </message>
    <message>
        <source>расшифровать шестн. текст со стандартного ввода</source>
        <translation>decrypt hex text from standard input</translation>
    </message>
    <message>
        <source>encrypt-file ВХОД ВЫХОД [--fast] [РЕЖИМ]</source>
        <translation>encrypt-file INPUT OUTPUT [--fast] [MODE]</translation>
    </message>
    <message>
        <source>зашифровать файл (--fast: ускоренный режим, менее защищён)</source>
        <translation>encrypt a file (--fast: fast mode, less protected)</translation>
    </message>
    <message>
        <source>decrypt-file ВХОД ВЫХОД [РЕЖИМ]</source>
        <translation>decrypt-file INPUT OUTPUT [MODE]</translation>
    </message>
    <message>
        <source>расшифровать файл</source>
        <translation>decrypt a file</translation>
    </message>
    <message>
        <source>группы носителя: роль и имя через табуляцию</source>
        <translation>the token&apos;s groups: role and name, tab-separated</translation>
    </message>
    <message>
        <source>groups create ИМЯ</source>
        <translation>groups create NAME</translation>
    </message>
    <message>
        <source>создать группу (носитель станет её администратором)</source>
        <translation>create a group (the token becomes its administrator)</translation>
    </message>
    <message>
        <source>groups rename ИМЯ НОВОЕ</source>
        <translation>groups rename NAME NEW</translation>
    </message>
    <message>
        <source>переименовать группу</source>
        <translation>rename a group</translation>
    </message>
    <message>
        <source>groups rekey ИМЯ</source>
        <translation>groups rekey NAME</translation>
    </message>
    <message>
        <source>новая парольная фраза и ключ группы (администратор)</source>
        <translation>a new pass phrase and key for a group (administrator)</translation>
    </message>
    <message>
        <source>groups delete ИМЯ</source>
        <translation>groups delete NAME</translation>
    </message>
    <message>
        <source>удалить группу</source>
        <translation>delete a group</translation>
    </message>
    <message>
        <source>запрос на вступление в группу (на стандартный вывод)</source>
        <translation>a request to join a group (to standard output)</translation>
    </message>
    <message>
        <source>groups invite ИМЯ</source>
        <translation>groups invite NAME</translation>
    </message>
    <message>
        <source>приглашение по запросу со стандартного ввода</source>
        <translation>an invitation for the request on standard input</translation>
    </message>
    <message>
        <source>groups accept ИМЯ</source>
        <translation>groups accept NAME</translation>
    </message>
    <message>
        <source>принять приглашение со стандартного ввода под именем ИМЯ</source>
        <translation>accept the invitation on standard input under NAME</translation>
    </message>
    <message>
        <source>проверить, сменить ПИН; разблокировать его PUK-ом</source>
        <translation>verify, change the PIN; unblock it with the PUK</translation>
    </message>
    <message>
        <source>проверить, сменить PUK</source>
        <translation>verify, change the PUK</translation>
    </message>
    <message>
        <source>проверить, сменить пароль очистки</source>
        <translation>verify, change the wipe password</translation>
    </message>
    <message>
        <source>проверить, сменить, разблокировать пароль блокнота</source>
        <translation>verify, change, unblock the notepad password</translation>
    </message>
    <message>
        <source>удалить все ключи и группы носителя</source>
        <translation>delete all keys and groups of the token</translation>
    </message>
    <message>
        <source>dubl export ВЫХОД</source>
        <translation>dubl export OUTPUT</translation>
    </message>
    <message>
        <source>сохранить данные для дублирования в файл</source>
        <translation>save the duplication data to a file</translation>
    </message>
    <message>
        <source>dubl import ВХОД [--yes]</source>
        <translation>dubl import INPUT [--yes]</translation>
    </message>
    <message>
        <source>очистить носитель и записать в него данные дублирования</source>
        <translation>wipe the token and write the duplication data to it</translation>
    </message>
    <message>
        <source>дублировать первый найденный носитель во второй</source>
        <translation>duplicate the token found first onto the second</translation>
    </message>
    <message>
        <source>эта справка</source>
        <translation>this help</translation>
    </message>
    <message>
        <source>версия программы</source>
        <translation>the program&apos;s version</translation>
    </message>
    <message>
        <source>Использование: kelvo КОМАНДА [параметры]</source>
        <translation>Usage: kelvo COMMAND [options]</translation>
    </message>
    <message>
        <source>Команды:</source>
        <translation>Commands:</translation>
    </message>
    <message>
        <source>РЕЖИМ: --mode self (для себя, по умолчанию) | --mode p2p (точка-точка) |
       --mode group --group ИМЯ (группа)</source>
        <translation>MODE: --mode self (for yourself, the default) | --mode p2p (point-to-point) |
      --mode group --group NAME (group)</translation>
    </message>
    <message>
        <source>Секреты (ПИН, PUK, пароли, парольные фразы) никогда не берутся из командной строки.
Они запрашиваются без эха на терминале или читаются из дескриптора --secrets-fd N:
по одному на строку, в таком порядке:
  encrypt, encrypt-file          ПИН, парольная фраза (в режиме group её нет;
                                 пустая строка — пустая фраза)
  decrypt, decrypt-file          ПИН, парольная фраза (в режиме group её нет)
  groups create|rekey|request|accept  ПИН, парольная фраза группы
  groups list|rename|delete|invite    ПИН
  pin|puk|wipe-password|notepad-password verify   секрет
                             change   текущее значение, новое значение
                             unblock  PUK, новое значение
  wipe                           [ПИН, для носителей версии до 4], пароль очистки
                                 (с --puk: PUK)
  dubl export, dubl import       ПИН, PUK
  dubl copy                      ПИН основного, PUK основного, PUK дубля
На терминале новые значения спрашиваются дважды. Пример для сценария:
  kelvo encrypt --secrets-fd 3 3&lt;secrets.txt &lt;message.txt &gt;message.hex</source>
        <translation>Secrets (PIN, PUK, passwords, pass phrases) are never taken from the command line.
They are asked for without echo on the terminal, or read from --secrets-fd N:
one per line, in this order:
  encrypt, encrypt-file          PIN, pass phrase (none in group mode;
                                 an empty line is an empty phrase)
  decrypt, decrypt-file          PIN, pass phrase (none in group mode)
  groups create|rekey|request|accept  PIN, the group&apos;s pass phrase
  groups list|rename|delete|invite    PIN
  pin|puk|wipe-password|notepad-password verify   the secret
                             change   the current value, the new value
                             unblock  PUK, the new value
  wipe                           [PIN, for tokens before version 4], wipe password
                                 (with --puk: PUK)
  dubl export, dubl import       PIN, PUK
  dubl copy                      source PIN, source PUK, duplicate PUK
On a terminal new values are asked for twice. An example for a script:
  kelvo encrypt --secrets-fd 3 3&lt;secrets.txt &lt;message.txt &gt;message.hex</translation>
    </message>
    <message>
        <source>Коды выхода: 0 успех, 1 ошибка, 2 неверный вызов.</source>
        <translation>Exit codes: 0 success, 1 error, 2 wrong call.</translation>
    </message>
    <message>
        <source>kelvo encrypt [--mode self|p2p|group] [--group ИМЯ] &lt; текст</source>
        <translation>kelvo encrypt [--mode self|p2p|group] [--group NAME] &lt; text</translation>
    </message>
    <message>
        <source>kelvo decrypt [--mode self|p2p|group] [--group ИМЯ] &lt; шифртекст</source>
        <translation>kelvo decrypt [--mode self|p2p|group] [--group NAME] &lt; ciphertext</translation>
    </message>
    <message>
        <source>Пустой текст: шифровать нечего.</source>
        <translation>Empty text: nothing to encrypt.</translation>
    </message>
    <message>
        <source>Пустой ввод: нет зашифрованного текста.</source>
        <translation>Empty input: no encrypted text.</translation>
    </message>
    <message>
        <source>Текст содержит нулевой байт; такой текст не шифруется.</source>
        <translation>The text holds a zero byte; such a text is not encrypted.</translation>
    </message>
    <message>
        <source>устройство</source>
        <translation>a device</translation>
    </message>
    <message>
        <source>именованный канал (FIFO)</source>
        <translation>a named pipe (FIFO)</translation>
    </message>
    <message>
        <source>сокет</source>
        <translation>a socket</translation>
    </message>
    <message>
        <source>не обычный файл</source>
        <translation>not a regular file</translation>
    </message>
    <message>
        <source>Неверное имя выходного файла «%1».</source>
        <translation>Invalid output file name &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>%1 — это каталог.</source>
        <translation>%1 is a folder.</translation>
    </message>
    <message>
        <source>%1 — это %2, а не обычный файл: результат туда не записывается.</source>
        <translation>%1 is %2, not a regular file: the result is not written there.</translation>
    </message>
    <message>
        <source>%1 — это входной файл: результат нельзя записать на его место. Укажите другое имя выходного файла.</source>
        <translation>%1 is the input file: the result cannot take its place. Give another output file name.</translation>
    </message>
    <message>
        <source>Не удалось создать файл в %1: %2.</source>
        <translation>Could not create a file in %1: %2.</translation>
    </message>
    <message>
        <source>Не удалось записать %1: %2.</source>
        <translation>Could not write %1: %2.</translation>
    </message>
    <message>
        <source>Не удалось сохранить %1: %2.</source>
        <translation>Could not save %1: %2.</translation>
    </message>
    <message>
        <source>Парольная фраза (может быть пустой)</source>
        <translation>Pass phrase (may be empty)</translation>
    </message>
    <message>
        <source>Внимание!!! Парольная фраза пустая.</source>
        <translation>Warning!!! The pass phrase is empty.</translation>
    </message>
    <message>
        <source>Продолжить без парольной фразы?</source>
        <translation>Continue without a pass phrase?</translation>
    </message>
    <message>
        <source>Действие отменено.</source>
        <translation>Cancelled.</translation>
    </message>
    <message>
        <source>%1	%2</source>
        <translation>%1	%2</translation>
    </message>
    <message>
        <source>носитель Келво</source>
        <translation>Kelvo token</translation>
    </message>
    <message>
        <source>нет носителя Келво</source>
        <translation>no Kelvo token</translation>
    </message>
    <message>
        <source>Нет терминала, чтобы спросить «%1». Передайте секреты через --secrets-fd N.</source>
        <translation>No terminal to ask for &quot;%1&quot;. Pass the secrets through --secrets-fd N.</translation>
    </message>
    <message>
        <source>«%1»: длиннее %2 байт.</source>
        <translation>&quot;%1&quot;: longer than %2 bytes.</translation>
    </message>
    <message>
        <source>Секреты закончились: не передан «%1».</source>
        <translation>The secrets ran out: &quot;%1&quot; was not given.</translation>
    </message>
    <message>
        <source>Не удалось прочитать «%1»: %2.</source>
        <translation>Could not read &quot;%1&quot;: %2.</translation>
    </message>
    <message>
        <source>«%1» не может быть пустым.</source>
        <translation>&quot;%1&quot; cannot be empty.</translation>
    </message>
    <message>
        <source>Повторите для проверки</source>
        <translation>Repeat to confirm</translation>
    </message>
    <message>
        <source>Ошибка: введённые значения не совпадают.</source>
        <translation>Error: the values entered do not match.</translation>
    </message>
    <message>
        <source> [да/нет]: </source>
        <translation> [yes/no]: </translation>
    </message>
    <message>
        <source>ПИН</source>
        <translation>PIN</translation>
    </message>
    <message>
        <source>Новый ПИН</source>
        <translation>New PIN</translation>
    </message>
    <message>
        <source>Новый PUK</source>
        <translation>New PUK</translation>
    </message>
    <message>
        <source>Пароль очистки</source>
        <translation>Wipe password</translation>
    </message>
    <message>
        <source>Новый пароль очистки</source>
        <translation>New wipe password</translation>
    </message>
    <message>
        <source>Пароль блокнота</source>
        <translation>Notepad password</translation>
    </message>
    <message>
        <source>Новый пароль блокнота</source>
        <translation>New notepad password</translation>
    </message>
    <message>
        <source>Верно.</source>
        <translation>Correct.</translation>
    </message>
    <message>
        <source>Изменено.</source>
        <translation>Changed.</translation>
    </message>
    <message>
        <source>Разблокировано, новое значение установлено.</source>
        <translation>Unblocked, the new value is set.</translation>
    </message>
    <message>
        <source>Не удалось прочитать стандартный ввод: %1.</source>
        <translation>Could not read standard input: %1.</translation>
    </message>
    <message>
        <source>Не удалось прочитать файл %1: %2.</source>
        <translation>Could not read the file %1: %2.</translation>
    </message>
    <message>
        <source>%1 — не обычный файл: читаются только обычные файлы.</source>
        <translation>%1 is not a regular file: only regular files are read.</translation>
    </message>
    <message>
        <source>Не удалось записать результат: %1.</source>
        <translation>Could not write the result: %1.</translation>
    </message>
    <message>
        <source>Носитель Келво не найден.</source>
        <translation>No Kelvo token found.</translation>
    </message>
    <message>
        <source>Подключено несколько носителей Келво. Оставьте один.</source>
        <translation>Several Kelvo tokens are attached. Leave one.</translation>
    </message>
    <message>
        <source>Носитель занят другой программой.</source>
        <translation>The token is in use by another program.</translation>
    </message>
    <message>
        <source>Нет ни одного считывателя.</source>
        <translation>No reader at all.</translation>
    </message>
    <message>
        <source>Служба смарт-карт (pcscd) не запущена.</source>
        <translation>The smart card service (pcscd) is not running.</translation>
    </message>
    <message>
        <source>Ошибка подключения (код %1).</source>
        <translation>Connection error (code %1).</translation>
    </message>
    <message>
        <source>Внимание! Все ключи и группы будут удалены. Расшифрование ранее зашифрованных сообщений с помощью данного экземпляра КЕЛВО будет невозможно!</source>
        <translation>Warning! All keys and groups will be deleted. Messages encrypted earlier with this KELVO can no longer be decrypted!</translation>
    </message>
    <message>
        <source>Очистить носитель?</source>
        <translation>Wipe the token?</translation>
    </message>
    <message>
        <source>Все данные с КЕЛВО удалены.</source>
        <translation>All data on the KELVO deleted.</translation>
    </message>
</context>
</TS>
